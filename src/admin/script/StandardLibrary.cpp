#include "admin/script/StandardLibrary.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Arithmetic.h"
#include "admin/script/BuiltInTypes.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/Interpreter.h"
#include "admin/script/JsonText.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/NumberType.h"
#include "admin/script/NumberLibrary.h"
#include "admin/script/RangeView.h"
#include "admin/script/ReflectionLibrary.h"
#include "admin/script/TextSearch.h"

namespace script {
namespace {
using namespace library;

constexpr uint64_t kNotFound = UINT64_MAX;  // what the find functions return when nothing is found

Value sizeOf(uint64_t n) { return Value::ofSizeT(n); }

// The text a find function looks for: a string or one character (kept in `one`).
std::string_view needleOf(const Value& v, char* one) {
    if (v.kind() != Kind::Char) return textArgument(v);
    *one = v.asChar();
    return std::string_view(one, 1);
}

// The searches of the library, charging the running evaluation a step per 64 bytes they go through.
TextSearch searchFor(Interpreter& in) {
    return TextSearch([&in](size_t bytes) { in.chargeSteps(bytes / 64); });
}

// A position as the language passes one to the library, a size_t: a floating value is cut to an
// integer, and a negative one is past every end.
uint64_t positionOf(const Value& v) {
    if (v.isIntegral()) return v.asSizeT();
    if (!v.isNumber()) refuse("a number", v);
    const double d = v.asDouble();
    return d > -9.2e18 && d < 9.2e18 ? uint64_t(int64_t(d)) : UINT64_MAX;
}

// How many times the prelude's `while (i > 0) { ...; --i }` runs for a count: none for 0 or less.
uint64_t timesOf(const Value& v) {
    if (!v.isNumber()) refuse("a number", v);
    if (v.isIntegral()) return NumberType::of(v.kind()).isSigned && int64_t(v.asSizeT()) < 0 ? 0 : v.asSizeT();
    const double d = std::ceil(v.asDouble());
    return d > 0 ? (d < 1.8e19 ? uint64_t(d) : UINT64_MAX) : 0;
}

size_t startOf(const Arguments& a, size_t defaultStart) {
    if (a.size() < 3) return defaultStart;
    const uint64_t start = positionOf(a[2]);
    return start > uint64_t(SIZE_MAX) ? SIZE_MAX : size_t(start);
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// What ltrim, rtrim and trim take away, as the language's prelude does: spaces, tabs and line ends.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// The items of a Vector or a Range, the entries of a Map as Map_Pairs, a string's characters, for the
// functional helpers.
std::vector<Value> itemsOf(Interpreter& in, const Value& container) {
    if (container.kind() == Kind::Vector) {
        // A copy of the list: its room and its work (a step per 8 items) first.
        in.needRoom(container.aggregate()->items.size() * sizeof(Value));
        in.chargeSteps(container.aggregate()->items.size() / 8);
        return container.aggregate()->items;
    }
    if (container.kind() == Kind::Range) return RangeView::items(in, *container.aggregate());
    if (container.kind() == Kind::String) {
        // A string is a range of its characters.
        const std::string& text = container.text();
        in.needRoom(text.size() * sizeof(Value));
        in.chargeSteps(text.size() / 8);
        std::vector<Value> characters;
        characters.reserve(text.size());
        for (char c : text) characters.push_back(Value::ofChar(c));
        return characters;
    }
    if (container.kind() == Kind::Map) {
        std::vector<Value> pairs;
        in.needRoom(container.aggregate()->entries.size() * 2 * sizeof(Value));
        in.chargeSteps(container.aggregate()->entries.size() / 2);  // a Map_Pair and a key string each
        for (const auto& entry : container.aggregate()->entries) pairs.push_back(RangeView::mapPair(in, entry.first, entry.second));
        return pairs;
    }
    refuse("a Vector, a Map, a string or a Range", container);
}

// The result of a helper that keeps its container's type: a string of characters for a string, else a
// Vector.
Value sameKind(Interpreter& in, const Value& container, std::vector<Value> items) {
    if (container.kind() != Kind::String) return vectorOf(in, std::move(items));
    std::string text;
    in.chargeBytes(items.size());
    text.reserve(items.size());
    for (const Value& item : items) {
        if (item.kind() != Kind::Char) refuse("a char", item);
        text += item.asChar();
    }
    return in.makeString(std::move(text));
}

// A range of a container (a view of it: see RangeView) from its item `from` on; of a Range, a copy of it
// with its first `from` items popped.
Value rangeOf(Interpreter& in, const Value& container, size_t from = 0) {
    if (container.kind() == Kind::Range) {
        Value range = RangeView::copyOf(in, container);
        in.chargeSteps(from);
        for (size_t i = 0; i < from; ++i) RangeView::popFront(*range.aggregate());
        return range;
    }
    if (container.kind() != Kind::Vector && container.kind() != Kind::Map && container.kind() != Kind::String) {
        refuse("a Vector, a Map, a string or a Range", container);
    }
    return RangeView::over(in, container, from);
}


bool truth(const Value& v, const char* name) {
    if (v.kind() != Kind::Bool) throw std::invalid_argument(std::string("the function given to ") + name + " must return a bool");
    return v.asBool();
}

// What `total = result` leaves in an accumulator of the prelude's folds: a number keeps the total's type,
// as a number assigned into a number does.
Value assignedTotal(const Value& total, const Value& result) {
    return total.isNumber() && result.isNumber() ? NumberType::of(total.kind()).convert(result) : result;
}

// The name type_name() gives: an object of a script class is a Dynamic_Object.
std::string typeNameOf(const Value& v) { return builtin::shownTypeName(v); }

// Whether two values are equal as the prelude's eq() has it: == where the language has one (not for two
// objects, which only a script's own == compares), else false.
bool equalOrNot(Interpreter& in, const Value& a, const Value& b) {
    if (Arithmetic::applies(Op::Equal, a, b)) {
        in.chargeComparison(a, b);
        return Arithmetic::equal(a, b);
    }
    if (Interpreter::isContainer(a) && a.kind() == b.kind()) return in.vectorsEqual(a, b);
    const Value equals = in.functionNamed("==");
    if (!in.callable(equals, {a, b})) return false;
    const Value answer = in.callValue(equals, {a, b});
    return answer.kind() == Kind::Bool && answer.asBool();
}

// The prelude's order: compare(item, value) where one is given, eq(item, value) where not.
bool matches(Interpreter& in, const Arguments& a, const Value& item) {
    if (a.size() < 3) return equalOrNot(in, item, a[1]);
    return truth(in.callValue(a[2], {item, a[1]}), "find");
}

// find(container, value[, compare]): the container's range from the first item that matches on (an
// empty range when none does).
Value containerFind(Interpreter& in, const Arguments& a) {
    const std::vector<Value> items = itemsOf(in, a[0]);
    size_t at = 0;
    while (at < items.size() && !matches(in, a, items[at])) ++at;
    return rangeOf(in, a[0], at);
}


using Finder = size_t (*)(const TextSearch&, std::string_view, std::string_view, size_t);

// Adds a find function in its two forms: (text, needle) and (text, needle, start). find() of a container
// other than a string is the prelude's: see containerFind.
void addFinder(Interpreter& in, const std::string& name, Finder finder, bool fromEnd) {
    const bool containers = name == "find";
    for (size_t arity : {size_t(2), size_t(3)}) {
        add(in, name, arity, [&in, finder, fromEnd, containers](Arguments& a) {
            if (containers && (a[0].kind() != Kind::String || (a.size() == 2 && a[1].kind() != Kind::String))) return containerFind(in, a);
            const std::string& text = textArgument(a[0]);
            char one = 0;
            const std::string_view needle = needleOf(a[1], &one);
            const size_t found = finder(searchFor(in), text, needle, startOf(a, fromEnd ? std::string::npos : 0));
            return sizeOf(found == std::string::npos ? kNotFound : found);
        });
    }
}

// How many items the prelude's `i = x; while (i <= y) { ...; ++i }` goes through (i of x's type, compared
// with y as the language compares numbers); UINT64_MAX when it never ends (i wraps before it passes y).
uint64_t rangeCount(const Value& x, const Value& y) {
    if (!Arithmetic::binary(Op::LessEqual, x, y).asBool()) return 0;
    const NumberType& type = NumberType::of(x.kind());
    const NumberType& meet = NumberType::common(x.kind(), y.kind());
    if (meet.floating) {
        const double span = std::floor(realOf(y) - realOf(x)) + 1;
        return span < 1.8e19 ? uint64_t(span) : UINT64_MAX;
    }
    if (!type.floating) {
        // x's type stops short of y: ++i wraps around.
        const uint64_t highest = type.isSigned ? (uint64_t(1) << (type.bits - 1)) - 1
                                               : (type.bits == 64 ? UINT64_MAX : (uint64_t(1) << type.bits) - 1);
        if (Arithmetic::binary(Op::Greater, y, type.integer(highest)).asBool()) return UINT64_MAX;
    }
    const uint64_t from = meet.convert(x).asSizeT();
    const uint64_t to = meet.convert(y).asSizeT();
    const uint64_t span = to - from;  // in the common type's width, where x <= y holds
    return span == UINT64_MAX ? UINT64_MAX : span + 1;
}

// generate_range(x, y): x, x + 1, ... while not past y, each of x's type, as the prelude's `++i` keeps
// it. Its memory and work are charged before the Vector is built, and the clock is asked a piece at a
// time while it is built, so a long one ends at the time limit.
Value generatedRange(Interpreter& in, const Value& x, const Value& y) {
    if (!x.isNumber()) refuse("a number", x);
    if (!y.isNumber()) refuse("a number", y);
    const uint64_t count = rangeCount(x, y);
    in.needRoom(count > UINT64_MAX / sizeof(Value) ? UINT64_MAX : count * sizeof(Value));
    in.chargeSteps(count / 8);
    const NumberType& type = NumberType::of(x.kind());
    std::vector<Value> items;
    items.reserve(size_t(count));
    constexpr uint64_t kPiece = 16384;
    for (uint64_t k = 0; k < count; ++k) {
        if (k % kPiece == kPiece - 1) in.checkClock();
        items.push_back(type.floating ? type.real(x.asDouble() + double(k)) : type.integer(x.asSizeT() + k));
    }
    Value vector = in.makeAggregate(Kind::Vector);
    vector.aggregate()->items = std::move(items);
    in.changed(vector);
    return vector;
}

// foldl(container, op, start) for sum and product: op(item, total), item by item.
Value numberFold(Interpreter& in, const Value& container, double start, Op op) {
    Value total = Value::ofDouble(start);
    for (const Value& item : itemsOf(in, container)) {
        in.chargeSteps(1);
        if (!Arithmetic::applies(op, item, total)) refuse("numbers", item);
        total = Arithmetic::binary(op, item, total);
    }
    return total;
}
}  // namespace

void StandardLibrary::install(Interpreter& in) {
    NumberLibrary::install(in);
    ReflectionLibrary::install(in);
    strings(in);
    containers(in);
    functional(in);
    ranges(in);
    general(in);
}

void StandardLibrary::strings(Interpreter& in) {
    add(in, "substr", 3, [&in](Arguments& a) {
        const std::string& s = textArgument(a[0]);
        const uint64_t position = countArgument(a[1]);
        if (position > s.size()) throw std::out_of_range("position " + std::to_string(position) + " past the end");
        const size_t length = size_t(std::min<uint64_t>(countArgument(a[2]), s.size() - position));
        in.chargeBytes(length);
        return in.makeString(s.substr(size_t(position), length));
    });
    add(in, "substr", 2, [&in](Arguments& a) {
        const std::string& s = textArgument(a[0]);
        const uint64_t position = countArgument(a[1]);
        if (position > s.size()) throw std::out_of_range("position " + std::to_string(position) + " past the end");
        in.chargeBytes(s.size() - size_t(position));
        return in.makeString(s.substr(size_t(position)));
    });
    addFinder(in, "find", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.find(t, n, p); }, false);
    addFinder(in, "rfind", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.rfind(t, n, p); }, true);
    addFinder(in, "find_first_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findFirstOf(t, n, p, true); }, false);
    addFinder(in, "find_last_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findLastOf(t, n, p, true); }, true);
    addFinder(in, "find_first_not_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findFirstOf(t, n, p, false); }, false);
    addFinder(in, "find_last_not_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findLastOf(t, n, p, false); }, true);
    auto trimmer = [&in](bool front, bool back, bool (*trimmed)(char)) {
        return [&in, front, back, trimmed](Arguments& a) {
            const std::string& s = textArgument(a[0]);
            in.chargeBytes(s.size());
            size_t begin = 0;
            size_t end = s.size();
            while (front && begin < end && trimmed(s[begin])) ++begin;
            while (back && end > begin && trimmed(s[end - 1])) --end;
            return in.makeString(s.substr(begin, end - begin));
        };
    };
    // The prelude's trims take spaces, tabs and line ends; trim_start and trim_end any white space.
    add(in, "trim", 1, trimmer(true, true, isTrimmed));
    add(in, "ltrim", 1, trimmer(true, false, isTrimmed));
    add(in, "rtrim", 1, trimmer(false, true, isTrimmed));
    add(in, "lstrim", 1, trimmer(true, false, isTrimmed));
    add(in, "trim_start", 1, trimmer(true, false, isSpace));
    add(in, "trim_end", 1, trimmer(false, true, isSpace));
    add(in, "c_str", 1, [](Arguments& a) { textArgument(a[0]); return a[0]; });
    add(in, "data", 1, [](Arguments& a) { textArgument(a[0]); return a[0]; });
    auto caser = [&in](int (*change)(int)) {
        return [&in, change](Arguments& a) {
            in.chargeBytes(textArgument(a[0]).size());
            std::string s = a[0].text();
            for (char& c : s) c = char(change(static_cast<unsigned char>(c)));
            return in.makeString(std::move(s));
        };
    };
    add(in, "to_upper", 1, caser(::toupper));
    add(in, "to_lower", 1, caser(::tolower));
}

void StandardLibrary::containers(Interpreter& in) {
    auto sizeFunction = [&in](Arguments& a) {
        if (a[0].kind() == Kind::String) return sizeOf(a[0].text().size());
        if (a[0].kind() == Kind::Vector) return sizeOf(a[0].aggregate()->items.size());
        if (a[0].kind() == Kind::Map) return sizeOf(a[0].aggregate()->entries.size());
        if (a[0].kind() == Kind::Range) return sizeOf(RangeView::size(in, *a[0].aggregate()));
        refuse("a string, a Vector, a Map or a Range", a[0]);
    };
    add(in, "size", 1, sizeFunction);
    add(in, "length", 1, sizeFunction);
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
    for (const char* pairType : {"Pair", "Map_Pair"}) {
        const std::string type = pairType;
        add(in, type, 1, [&in, type](Arguments& a) {
            if (a[0].kind() != Kind::Pair || a[0].typeName() != type) refuse("a " + type, a[0]);
            return in.stored(a[0]);
        });
    }
    for (const char* rangeType : {"Vector_Range", "Map_Range", "string_Range"}) {
        const std::string type = rangeType;
        add(in, type, 1, [&in, type](Arguments& a) {
            if (a[0].kind() != Kind::Range || a[0].typeName() != type) refuse("a " + type, a[0]);
            return RangeView::copyOf(in, a[0]);
        });
    }
    add(in, "first", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Pair) refuse("a Pair", a[0]);
        return a[0].aggregate()->items[0];
    });
    add(in, "second", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Pair) refuse("a Pair", a[0]);
        return a[0].aggregate()->items[1];
    });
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
    add(in, "push_front", 2, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        in.chargeSteps(v.items.size() / 8);
        in.needRoom(v.growthBytes());
        v.items.insert(v.items.begin(), in.stored(a[1]));
        in.changed(a[0]);
        return Value();
    });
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
        in.chargeSteps(v.items.size() / 8);
        v.items.erase(v.items.begin());
        in.changed(a[0]);
        return Value();
    });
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
    auto insertAt = [&in](bool copy) {
        return [&in, copy](Arguments& a) {
            Aggregate& v = vectorArgument(a[0]);
            const uint64_t at = positionOf(a[1]);
            if (at > v.items.size()) throw std::runtime_error("cannot insert past the end (position " + std::to_string(at) + ")");
            in.chargeSteps(v.items.size() / 8);
            in.needRoom(v.growthBytes());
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
            in.needRoom(textArgument(key).size() + 128);
            in.chargeLookup(key.text(), map.entries.size());
            const Value& value = a[1].aggregate()->items[1];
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
        if (at >= v.items.size()) throw std::runtime_error("cannot erase past the end (position " + std::to_string(at) + ")");
        in.chargeSteps(v.items.size() / 8);
        v.items.erase(v.items.begin() + long(at));
        in.changed(a[0]);
        return Value();
    });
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
    add(in, "count", 2, [&in](Arguments& a) {
        in.chargeLookup(textArgument(a[1]), mapArgument(a[0]).entries.size());
        return sizeOf(a[0].aggregate()->entries.count(a[1].text()));
    });
    add(in, "erase", 2, [&in](Arguments& a) {
        in.chargeLookup(textArgument(a[1]), mapArgument(a[0]).entries.size());
        const size_t gone = mapArgument(a[0]).erase(textArgument(a[1]));
        in.changed(a[0]);
        return sizeOf(gone);
    });
    add(in, "contains", 2, [&in](Arguments& a) {
        // The prelude's: eq(element, item) for each element (a string's chars, a map's pairs).
        for (const Value& item : itemsOf(in, a[0])) {
            in.chargeSteps(1);
            if (equalOrNot(in, item, a[1])) return Value::ofBool(true);
        }
        return Value::ofBool(false);
    });
    // contains(container, item, compare): whether compare(element, item) holds for an element.
    add(in, "contains", 3, [&in](Arguments& a) {
        for (const Value& item : itemsOf(in, a[0])) {
            if (matches(in, a, item)) return Value::ofBool(true);
        }
        return Value::ofBool(false);
    });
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
        for (const auto& entry : a[0].aggregate()->entries) values.push_back(entry.second);
        return vectorOf(in, std::move(values));
    });
}

void StandardLibrary::functional(Interpreter& in) {
    add(in, "for_each", 2, [&in](Arguments& a) {
        for (const Value& item : itemsOf(in, a[0])) in.callValue(a[1], {item});
        return Value();
    });
    add(in, "map", 2, [&in](Arguments& a) {
        std::vector<Value> results;
        for (const Value& item : itemsOf(in, a[0])) results.push_back(in.stored(in.callValue(a[1], {item})));
        return vectorOf(in, std::move(results));
    });
    add(in, "filter", 2, [&in](Arguments& a) {
        std::vector<Value> kept;
        for (const Value& item : itemsOf(in, a[0])) {
            if (truth(in.callValue(a[1], {item}), "filter")) kept.push_back(item);
        }
        return sameKind(in, a[0], std::move(kept));
    });
    add(in, "foldl", 3, [&in](Arguments& a) {
        // The prelude's order: func(item, total).
        Value total = a[2];
        for (const Value& item : itemsOf(in, a[0])) total = assignedTotal(total, in.callValue(a[1], {item, total}));
        return total;
    });
    add(in, "reduce", 2, [&in](Arguments& a) {
        // func(total, item) from the first item on; the prelude's guard wants two items at least.
        const std::vector<Value> items = itemsOf(in, a[0]);
        if (items.size() < 2) throw std::invalid_argument("needs two items at least, not " + std::to_string(items.size()));
        Value total = items[0];
        for (size_t i = 1; i < items.size(); ++i) total = assignedTotal(total, in.callValue(a[1], {total, items[i]}));
        return total;
    });
    add(in, "sum", 1, [&in](Arguments& a) { return numberFold(in, a[0], 0.0, Op::Add); });
    add(in, "product", 1, [&in](Arguments& a) { return numberFold(in, a[0], 1.0, Op::Multiply); });
    add(in, "take", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        items.resize(std::min<uint64_t>(timesOf(a[1]), items.size()));
        return sameKind(in, a[0], std::move(items));
    });
    add(in, "drop", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        items.erase(items.begin(), items.begin() + long(std::min<uint64_t>(timesOf(a[1]), items.size())));
        return sameKind(in, a[0], std::move(items));
    });
    add(in, "take_while", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        size_t n = 0;
        while (n < items.size() && truth(in.callValue(a[1], {items[n]}), "take_while")) ++n;
        items.resize(n);
        return sameKind(in, a[0], std::move(items));
    });
    add(in, "drop_while", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        size_t n = 0;
        while (n < items.size() && truth(in.callValue(a[1], {items[n]}), "drop_while")) ++n;
        items.erase(items.begin(), items.begin() + long(n));
        return sameKind(in, a[0], std::move(items));
    });
    add(in, "reverse", 1, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        std::reverse(items.begin(), items.end());
        return sameKind(in, a[0], std::move(items));
    });
    add(in, "concat", 2, [&in](Arguments& a) {
        if (a[0].kind() == Kind::String && a[1].kind() == Kind::String) {
            in.needRoom(a[0].text().size() + a[1].text().size());
            in.chargeBytes(a[0].text().size() + a[1].text().size());
            return in.makeString(a[0].text() + a[1].text());
        }
        std::vector<Value> items = itemsOf(in, a[0]);
        const std::vector<Value> more = itemsOf(in, a[1]);
        in.needRoom((items.size() + more.size()) * sizeof(Value));
        items.insert(items.end(), more.begin(), more.end());
        return vectorOf(in, std::move(items));
    });
    add(in, "join", 2, [&in](Arguments& a) {
        const std::string& separator = textArgument(a[1]);
        std::string text;
        bool first = true;
        for (const Value& item : itemsOf(in, a[0])) {
            const std::string part = item.kind() == Kind::String && !in.hasScriptToString() ? item.text() : in.textOf(item);
            if (text.size() + separator.size() + part.size() > in.limits().maxStringBytes) {
                throw std::length_error("string longer than the limit of " + std::to_string(in.limits().maxStringBytes) + " bytes");
            }
            in.needRoom(text.size() + separator.size() + part.size());
            in.chargeBytes(separator.size() + part.size());
            if (!first) text += separator;
            text += part;
            first = false;
        }
        return in.makeString(std::move(text));
    });
    auto collate = [&in](const Value& x, const Value& y) { return vectorOf(in, {in.stored(x), in.stored(y)}); };
    add(in, "collate", 2, [collate](Arguments& a) { return collate(a[0], a[1]); });
    add(in, "zip", 2, [&in, collate](Arguments& a) {
        const std::vector<Value> x = itemsOf(in, a[0]);
        const std::vector<Value> y = itemsOf(in, a[1]);
        std::vector<Value> pairs;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) pairs.push_back(collate(x[i], y[i]));
        return vectorOf(in, std::move(pairs));
    });
    add(in, "zip_with", 3, [&in](Arguments& a) {
        const std::vector<Value> x = itemsOf(in, a[1]);
        const std::vector<Value> y = itemsOf(in, a[2]);
        std::vector<Value> results;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) results.push_back(in.stored(in.callValue(a[0], {x[i], y[i]})));
        return vectorOf(in, std::move(results));
    });
    // generate_range(x, y), which [x..y] calls too: x, x + 1, ... while not past y.
    add(in, "generate_range", 2, [&in](Arguments& a) { return generatedRange(in, a[0], a[1]); });
    add(in, "call", 2, [&in](Arguments& a) { return in.callValue(a[0], vectorArgument(a[1]).items); });
    add(in, "back_inserter", 1, [&in](Arguments& a) {
        vectorArgument(a[0]);
        return in.bindFunction(in.functionNamed("push_back"), {a[0], Value::placeholder()});
    });
}

void StandardLibrary::ranges(Interpreter& in) {
    add(in, "range", 1, [&in](Arguments& a) { return rangeOf(in, a[0]); });
    add(in, "range_internal", 1, [&in](Arguments& a) { return rangeOf(in, a[0]); });
    add(in, "retro", 1, [&in](Arguments& a) { return RangeView::reversed(in, rangeOf(in, a[0])); });
}

void StandardLibrary::general(Interpreter& in) {
    // Text past the output room would be refused anyway: it is not made.
    auto writer = [&in](bool endLine) {
        return [&in, endLine](Arguments& a) {
            const size_t room = size_t(std::min<uint64_t>(in.outputRoom(), SIZE_MAX - 1)) + 1;
            const bool plain = a[0].kind() == Kind::String && !in.hasScriptToString();
            in.write(plain ? a[0].text() : in.textOf(a[0], room, true), endLine);
            return Value();
        };
    };
    add(in, "print", 1, writer(true));
    add(in, "puts", 1, writer(false));
    // What print and puts write through: a string as it is.
    add(in, "println_string", 1, [&in](Arguments& a) {
        in.write(textArgument(a[0]), true);
        return Value();
    });
    add(in, "print_string", 1, [&in](Arguments& a) {
        in.write(textArgument(a[0]), false);
        return Value();
    });
    // The prelude's comparisons that take any two values: < (or >) where it applies, else the type names
    // compared; eq is == where it applies, else false.
    auto ordered = [&in](Op op, const char* name) {
        return [&in, op, name](Arguments& a) {
            const Value compare = in.functionNamed(operatorText(op));
            if (in.callable(compare, {a[0], a[1]})) return Value::ofBool(truth(in.callValue(compare, {a[0], a[1]}), name));
            const std::string left = typeNameOf(a[0]);
            const std::string right = typeNameOf(a[1]);
            return Value::ofBool(op == Op::Less ? left < right : left > right);
        };
    };
    add(in, "lt", 2, ordered(Op::Less, "lt"));
    add(in, "gt", 2, ordered(Op::Greater, "gt"));
    add(in, "eq", 2, [&in](Arguments& a) { return Value::ofBool(equalOrNot(in, a[0], a[1])); });
    // new(x): a new value of x's type, made by the function its type name names (Vector(), int(), ...).
    add(in, "new", 1, [&in](Arguments& a) {
        const std::string type = typeNameOf(a[0]);
        const Value make = in.functionNamed(type);
        if (!in.callable(make, {})) throw std::invalid_argument("no function '" + type + "' makes a new " + type);
        return in.callValue(make, {});
    });
    add(in, "add_global", 2, [&in](Arguments& a) {
        in.setGlobal(textArgument(a[1]), a[0], true);
        return Value();
    });
    add(in, "add_global_const", 2, [&in](Arguments& a) {
        in.setGlobal(textArgument(a[1]), a[0], true);
        return Value();
    });
    add(in, "set_global", 2, [&in](Arguments& a) {
        in.setGlobal(textArgument(a[1]), a[0], false);
        return Value();
    });
    // The language's version, of the line this interpreter follows.
    add(in, "version_major", 0, [](Arguments&) { return Value::ofInt(5); });
    add(in, "version_minor", 0, [](Arguments&) { return Value::ofInt(8); });
    add(in, "version_patch", 0, [](Arguments&) { return Value::ofInt(6); });
    add(in, "version", 0, [&in](Arguments&) { return in.makeString("5.8.6"); });
    // An object of a script class is a Dynamic_Object to type_name; get_type_name gives its class.
    add(in, "type_name", 1, [&in](Arguments& a) { return in.makeString(typeNameOf(a[0])); });
    add(in, "get_type_name", 1, [&in](Arguments& a) {
        return in.makeString(a[0].kind() == Kind::Object ? a[0].aggregate()->className : a[0].typeName());
    });
    add(in, "function_exists", 1, [&in](Arguments& a) { return Value::ofBool(in.functionExists(textArgument(a[0]))); });
    add(in, "what", 1, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Error || a[0].kind() == Kind::String) return in.makeString(a[0].text());
        refuse("a caught error", a[0]);
    });
    add(in, "eval", 1, [&in](Arguments& a) { return in.evalNested(textArgument(a[0])); });
    add(in, "from_json", 1, [&in](Arguments& a) { return JsonText::read(in, textArgument(a[0])); });
    add(in, "to_json", 1, [&in](Arguments& a) { return in.makeString(JsonText::write(in, a[0])); });
    add(in, "clone", 1, [&in](Arguments& a) { return in.stored(a[0]); });
    // The prelude's max(a, b) is a > b ? a : b, min(a, b) is a < b ? a : b.
    auto pick = [](bool larger) {
        return [larger](Arguments& a) {
            const Op op = larger ? Op::Greater : Op::Less;
            if (!Arithmetic::applies(op, a[0], a[1])) refuse("two values that compare", a[1]);
            return Arithmetic::binary(op, a[0], a[1]).asBool() ? a[0] : a[1];
        };
    };
    add(in, "max", 2, pick(true));
    add(in, "min", 2, pick(false));
    // As the prelude has them: x % 2 == 0 is even, x % 2 == 1 odd (so odd(-3) is false).
    auto parity = [](bool even) {
        return [even](Arguments& a) {
            if (!a[0].isNumber()) refuse("a number", a[0]);
            const Value rest = Arithmetic::binary(Op::Modulo, a[0], Value::ofInt(2));
            return Value::ofBool(Arithmetic::equal(rest, Value::ofInt(even ? 0 : 1)));
        };
    };
    add(in, "even", 1, parity(true));
    add(in, "odd", 1, parity(false));
    add(in, "abs", 1, [](Arguments& a) {
        if (!a[0].isNumber()) refuse("a number", a[0]);
        return Arithmetic::binary(Op::Less, a[0], Value::ofInt(0)).asBool() ? Arithmetic::unary(Op::Subtract, a[0])
                                                                          : Arithmetic::unary(Op::Add, a[0]);
    });
}

}  // namespace script
