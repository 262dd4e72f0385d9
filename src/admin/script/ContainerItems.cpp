/*
 * Turns the script's containers into lists of items and back, and answers find over them. items
 * copies a Vector's items, a Range's items, a string's characters or a Map's entries as pairs,
 * charging room and steps first. sameKind rebuilds a string or else a Vector. range starts a Range
 * at an index, and find uses matches to choose that index.
 */
#include "admin/script/ContainerItems.h"

#include <string>
#include <utility>

#include "admin/script/Aggregate.h"
#include "admin/script/Arithmetic.h"
#include "admin/script/Interpreter.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/RangeView.h"

namespace script {
using namespace library;

// Any kind other than these four is refused, and room and steps are charged before each copy is
// built.
std::vector<Value> ContainerItems::items(Interpreter& in, const Value& container) {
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
        // Each entry becomes a pair, so room is counted as two Values per entry.
        in.needRoom(container.aggregate()->entries.size() * 2 * sizeof(Value));
        in.chargeSteps(container.aggregate()->entries.size() / 2);  // a Map_Pair and a key string each
        for (const auto& entry : container.aggregate()->entries) pairs.push_back(RangeView::mapPair(in, entry.first, entry.second));
        return pairs;
    }
    refuse("a Vector, a Map, a string or a Range", container);
}

// Only a string container gives back a string, and each item must then be a char; the items 'a'
// and 'b' give "ab". Any other container gives a Vector.
Value ContainerItems::sameKind(Interpreter& in, const Value& container, std::vector<Value> items) {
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

Value ContainerItems::range(Interpreter& in, const Value& container, size_t from) {
    if (container.kind() == Kind::Range) {
        // The range is copied and the copy popped `from` times, so the caller's range is left
        // where it was; each pop is charged as a step.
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

// Arithmetic equality is tried first, then an item-by-item comparison for containers of the same
// kind, then the script's "==" if a call of it finds an overload. Any answer but a true Bool
// counts as unequal.
bool ContainerItems::equal(Interpreter& in, const Value& a, const Value& b) {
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

bool ContainerItems::matches(Interpreter& in, const Arguments& a, const Value& item) {
    // A third argument is a predicate called with (item, a[1]); without one, the item is compared
    // with a[1].
    if (a.size() < 3) return ContainerItems::equal(in, item, a[1]);
    return truth(in.callValue(a[2], {item, a[1]}), "find");
}

Value ContainerItems::find(Interpreter& in, const Arguments& a) {
    const std::vector<Value> items = ContainerItems::items(in, a[0]);
    size_t at = 0;
    while (at < items.size() && !ContainerItems::matches(in, a, items[at])) ++at;
    return ContainerItems::range(in, a[0], at);
}

}  // namespace script
