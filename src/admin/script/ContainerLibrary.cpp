/*
 * Registers the container functions on an interpreter: constructors and copies of Vector, Map,
 * Pair, Map_Pair and the range types, size and emptiness, the ends, push, pop, insert and erase,
 * lookup by index or key, contains, keys, values, range and retro. Functions that take a container
 * check its kind through the support helpers (vectorArgument, mapArgument, textArgument, refuse)
 * before touching its aggregate. A change keeps one order: needRoom before growing, chargeSteps
 * for the items it shifts, the change itself, then in.changed so the new size is counted and the
 * memory limit checked again. Range work goes to RangeView and ContainerItems.
 */
#include "admin/script/ContainerLibrary.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/ContainerItems.h"
#include "admin/script/Interpreter.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/RangeView.h"

namespace script {
using namespace library;

void ContainerLibrary::install(Interpreter& in) {
    containers(in);
    ranges(in);
}

void ContainerLibrary::containers(Interpreter& in) {
    // Picks the count by kind: a string's byte count, a Vector's items, a Map's entries, a Range's
    // size through RangeView; any other kind goes to refuse with the kinds it accepts.
    auto sizeFunction = [&in](Arguments& a) {
        if (a[0].kind() == Kind::String) return sizeOf(a[0].text().size());
        if (a[0].kind() == Kind::Vector) return sizeOf(a[0].aggregate()->items.size());
        if (a[0].kind() == Kind::Map) return sizeOf(a[0].aggregate()->entries.size());
        if (a[0].kind() == Kind::Range) return sizeOf(RangeView::size(in, *a[0].aggregate()));
        refuse("a string, a Vector, a Map or a Range", a[0]);
    };
    add(in, "size", 1, sizeFunction);
    add(in, "length", 1, sizeFunction);
    // A Range asks RangeView::empty directly; every other kind reuses sizeFunction and compares
    // with zero, so a non-container is refused the same way size refuses it.
    add(in, "empty", 1, [sizeFunction](Arguments& a) {
        if (a[0].kind() == Kind::Range) return Value::ofBool(RangeView::empty(*a[0].aggregate()));
        return Value::ofBool(sizeFunction(a).asSizeT() == 0);
    });
    add(in, "Vector", 0, [&in](Arguments&) { return in.makeAggregate(Kind::Vector); });
    add(in, "Map", 0, [&in](Arguments&) { return in.makeAggregate(Kind::Map); });
    // Vector(v) and Map(m): a copy, as the types' copy constructors make.
    add(in, "Vector", 1, [&in](Arguments& a) {
        vectorArgument(a[0]);
        return in.stored(a[0]);
    });
    add(in, "Map", 1, [&in](Arguments& a) {
        mapArgument(a[0]);
        return in.stored(a[0]);
    });
    // Both halves are stored copies of the arguments; items[0] and items[1] exist because a Pair
    // aggregate is made with two items.
    add(in, "Pair", 2, [&in](Arguments& a) {
        Value pair = in.makeAggregate(Kind::Pair);
        pair.aggregate()->items[0] = in.stored(a[0]);
        pair.aggregate()->items[1] = in.stored(a[1]);
        return pair;
    });
    // A Map's element: its key (a string) and its value.
    add(in, "Map_Pair", 2, [&in](Arguments& a) { return RangeView::mapPair(in, textArgument(a[0]), in.stored(a[1])); });
    // The types' default and copy constructors: Pair() holds two undefined values, Map_Pair() an empty key.
    add(in, "Pair", 0, [&in](Arguments&) { return in.makeAggregate(Kind::Pair); });
    add(in, "Map_Pair", 0, [&in](Arguments&) { return RangeView::mapPair(in, "", Value()); });
    // Copy constructors for the pair types: the argument's kind must be Pair and its typeName must
    // be exactly the requested one, so a value whose type name is not "Pair" is refused by Pair(x)
    // even though its kind is Pair.
    for (const char* pairType : {"Pair", "Map_Pair"}) {
        // Held as a std::string so that each lambda captures its own type name by value and can
        // build its refusal text with it.
        const std::string type = pairType;
        add(in, type, 1, [&in, type](Arguments& a) {
            if (a[0].kind() != Kind::Pair || a[0].typeName() != type) refuse("a " + type, a[0]);
            return in.stored(a[0]);
        });
    }
    // Range copies go through RangeView::copyOf rather than in.stored, under the same exact
    // type-name check as the pairs.
    for (const char* rangeType : {"Vector_Range", "Map_Range", "string_Range"}) {
        const std::string type = rangeType;
        add(in, type, 1, [&in, type](Arguments& a) {
            if (a[0].kind() != Kind::Range || a[0].typeName() != type) refuse("a " + type, a[0]);
            return RangeView::copyOf(in, a[0]);
        });
    }
    // Returns the held value as it is, not through in.stored, so a container inside the pair is
    // shared with the caller.
    add(in, "first", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Pair) refuse("a Pair", a[0]);
        return a[0].aggregate()->items[0];
    });
    add(in, "second", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Pair) refuse("a Pair", a[0]);
        return a[0].aggregate()->items[1];
    });
    // Makes push_back (stores a copy) and push_back_ref (pushes the value itself). The first
    // vectorArgument call rejects a non-Vector before needRoom, and the room is checked before the
    // Vector grows.
    auto pushBack = [&in](bool copy) {
        return [&in, copy](Arguments& a) {
            if (a[0].kind() == Kind::String) {
                throw std::invalid_argument("a string is changed in place only through the variable that holds it");
            }
            in.needRoom(vectorArgument(a[0]).growthBytes());
            vectorArgument(a[0]).items.push_back(copy ? in.stored(a[1]) : a[1]);
            in.changed(a[0]);
            return Value();
        };
    };
    add(in, "push_back", 2, pushBack(true));
    add(in, "push_back_ref", 2, pushBack(false));
    // Inserting at the front shifts every item, so it costs a step per 8 items: a Vector of 800
    // items costs 100 steps.
    add(in, "push_front", 2, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        in.chargeSteps(v.items.size() / 8);
        in.needRoom(v.growthBytes());
        v.items.insert(v.items.begin(), in.stored(a[1]));
        in.changed(a[0]);
        return Value();
    });
    // On a Range only the view's bounds move, through RangeView::popBack, with no memory recount;
    // on a Vector an empty one throws out_of_range.
    add(in, "pop_back", 1, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Range) {
            RangeView::popBack(*a[0].aggregate());
            return Value();
        }
        Aggregate& v = vectorArgument(a[0]);
        if (v.items.empty()) throw std::out_of_range("the Vector is empty");
        v.items.pop_back();
        in.changed(a[0]);
        return Value();
    });
    add(in, "pop_front", 1, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Range) {
            RangeView::popFront(*a[0].aggregate());
            return Value();
        }
        Aggregate& v = vectorArgument(a[0]);
        if (v.items.empty()) throw std::out_of_range("the Vector is empty");
        // Erasing the first item shifts the rest: a step per 8 items, as push_front pays.
        in.chargeSteps(v.items.size() / 8);
        v.items.erase(v.items.begin());
        in.changed(a[0]);
        return Value();
    });
    // Makes front and back: a string gives its first or last byte as a char value, a Range defers
    // to RangeView, and a Vector gives the item itself; an empty string or Vector throws
    // out_of_range.
    auto end = [&in](bool front) {
        return [&in, front](Arguments& a) {
            if (a[0].kind() == Kind::String) {
                if (a[0].text().empty()) throw std::out_of_range("the string is empty");
                return Value::ofChar(front ? a[0].text().front() : a[0].text().back());
            }
            if (a[0].kind() == Kind::Range) {
                return front ? RangeView::front(in, *a[0].aggregate()) : RangeView::back(in, *a[0].aggregate());
            }
            Aggregate& v = vectorArgument(a[0]);
            if (v.items.empty()) throw std::out_of_range("the Vector is empty");
            return front ? v.items.front() : v.items.back();
        };
    };
    add(in, "front", 1, end(true));
    add(in, "back", 1, end(false));
    // Makes insert_at (a copy) and insert_ref_at (the value itself). A position equal to the size
    // appends: with 3 items, position 3 inserts at the end and 4 throws.
    auto insertAt = [&in](bool copy) {
        return [&in, copy](Arguments& a) {
            Aggregate& v = vectorArgument(a[0]);
            const uint64_t at = positionOf(a[1]);
            if (at > v.items.size()) throw std::runtime_error("cannot insert past the end (position " + std::to_string(at) + ")");
            in.chargeSteps(v.items.size() / 8);
            in.needRoom(v.growthBytes());
            // The conversion to long cannot overflow here, since `at` is at most the item count.
            v.items.insert(v.items.begin() + long(at), copy ? in.stored(a[2]) : a[2]);
            in.changed(a[0]);
            return Value();
        };
    };
    add(in, "insert_at", 3, insertAt(true));
    add(in, "insert_ref_at", 3, insertAt(false));
    // A Map's insert of a pair: the key's entry is added unless it is there already; insert_ref holds the
    // value itself, not a copy.
    auto insert = [&in](bool copy) {
        return [&in, copy](Arguments& a) {
            Aggregate& map = mapArgument(a[0]);
            // A Map other than this one is merged; inserting a Map into itself fails this test and
            // is then refused by the Pair check below.
            if (a[1].kind() == Kind::Map && a[1].aggregate() != &map) {
                // Map::insert of another map: its keys that this one lacks.
                in.needRoom(a[1].aggregate()->estimatedBytes());
                in.chargeSteps(a[1].aggregate()->entries.size() / 2);
                for (const auto& entry : a[1].aggregate()->entries) {
                    if (!map.entries.count(entry.first)) map.entry(entry.first) = in.stored(entry.second);
                }
                in.changed(a[0]);
                return Value();
            }
            if (a[1].kind() != Kind::Pair) refuse("a Pair or a Map", a[1]);
            const Value& key = a[1].aggregate()->items[0];
            // textArgument refuses a pair whose key is not a string; the 128 bytes are room for
            // the new entry beyond its key.
            in.needRoom(textArgument(key).size() + 128);
            in.chargeLookup(key.text(), map.entries.size());
            const Value& value = a[1].aggregate()->items[1];
            // An existing key keeps its old value and the pair's value is dropped, as
            // std::map::insert does.
            if (!map.entries.count(key.text())) map.entry(key.text()) = copy ? in.stored(value) : value;
            in.changed(a[0]);
            return Value();
        };
    };
    add(in, "insert", 2, insert(true));
    add(in, "insert_ref", 2, insert(false));
    add(in, "erase_at", 2, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        const uint64_t at = positionOf(a[1]);
        // Unlike insert_at, a position equal to the size is out of range: with 3 items only 0 to 2
        // can be erased.
        if (at >= v.items.size()) throw std::runtime_error("cannot erase past the end (position " + std::to_string(at) + ")");
        in.chargeSteps(v.items.size() / 8);
        v.items.erase(v.items.begin() + long(at));
        in.changed(a[0]);
        return Value();
    });
    // A string is refused; anything else that is not a Map goes through vectorArgument's check
    // before its aggregate is emptied.
    add(in, "clear", 1, [&in](Arguments& a) {
        if (a[0].kind() == Kind::String) {
            throw std::invalid_argument("a string is changed in place only through the variable that holds it");
        }
        if (a[0].kind() != Kind::Map) vectorArgument(a[0]);
        a[0].aggregate()->clear();
        in.changed(a[0]);
        return Value();
    });
    // `[]` as a function value: the indexing of x[i].
    add(in, "[]", 2, [&in](Arguments& a) { return in.indexed(*in.hostCall(), a[0], a[1]); });
    // A Map is looked up by a string key, and a missing key throws with at most its first 80 bytes
    // in the text; a Vector is indexed by countArgument.
    add(in, "at", 2, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Map) {
            in.chargeLookup(textArgument(a[1]), a[0].aggregate()->entries.size());
            auto found = a[0].aggregate()->entries.find(textArgument(a[1]));
            if (found == a[0].aggregate()->entries.end()) throw std::out_of_range("no key \"" + a[1].text().substr(0, 80) + "\"");
            return found->second;
        }
        Aggregate& v = vectorArgument(a[0]);
        const uint64_t at = countArgument(a[1]);
        if (at >= v.items.size()) throw std::out_of_range("index " + std::to_string(at) + " out of range");
        return v.items[size_t(at)];
    });
    // The result is 0 or 1, since a key has at most one entry.
    add(in, "count", 2, [&in](Arguments& a) {
        in.chargeLookup(textArgument(a[1]), mapArgument(a[0]).entries.size());
        return sizeOf(a[0].aggregate()->entries.count(a[1].text()));
    });
    // Returns the number of entries removed; changed is called even when the key was absent.
    add(in, "erase", 2, [&in](Arguments& a) {
        in.chargeLookup(textArgument(a[1]), mapArgument(a[0]).entries.size());
        const size_t gone = mapArgument(a[0]).erase(textArgument(a[1]));
        in.changed(a[0]);
        return sizeOf(gone);
    });
    add(in, "contains", 2, [&in](Arguments& a) {
        // The prelude's: eq(element, item) for each element (a string's chars, a map's pairs).
        for (const Value& item : ContainerItems::items(in, a[0])) {
            in.chargeSteps(1);
            if (ContainerItems::equal(in, item, a[1])) return Value::ofBool(true);
        }
        return Value::ofBool(false);
    });
    // contains(container, item, compare): whether compare(element, item) holds for an element.
    add(in, "contains", 3, [&in](Arguments& a) {
        for (const Value& item : ContainerItems::items(in, a[0])) {
            if (ContainerItems::matches(in, a, item)) return Value::ofBool(true);
        }
        return Value::ofBool(false);
    });
    // Room for one Value per entry is checked before any key string is made, and each key becomes
    // a new string through makeString.
    add(in, "keys", 1, [&in](Arguments& a) {
        std::vector<Value> keys;
        in.needRoom(mapArgument(a[0]).entries.size() * sizeof(Value));
        in.chargeSteps(a[0].aggregate()->entries.size() / 2);  // a string made for each
        for (const auto& entry : a[0].aggregate()->entries) keys.push_back(in.makeString(entry.first));
        return vectorOf(in, std::move(keys));
    });
    add(in, "values", 1, [&in](Arguments& a) {
        std::vector<Value> values;
        in.needRoom(mapArgument(a[0]).entries.size() * sizeof(Value));
        // The values are shared with the map, not copied.
        for (const auto& entry : a[0].aggregate()->entries) values.push_back(entry.second);
        return vectorOf(in, std::move(values));
    });
}

// range and range_internal are the same function; retro reverses a range of the container through
// RangeView::reversed.
void ContainerLibrary::ranges(Interpreter& in) {
    add(in, "range", 1, [&in](Arguments& a) { return ContainerItems::range(in, a[0]); });
    add(in, "range_internal", 1, [&in](Arguments& a) { return ContainerItems::range(in, a[0]); });
    add(in, "retro", 1, [&in](Arguments& a) { return RangeView::reversed(in, ContainerItems::range(in, a[0])); });
}

}  // namespace script
