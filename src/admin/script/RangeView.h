// RangeView: a Range as the language has one: a view of the Vector, Map or string it was made from, not
// a copy. A Vector's range shows the items between the positions it had when it was made (a change to
// one of them is seen; items added later are not, and items taken away end it early), a Map's the
// entries from its first key on (an entry added after its last is seen, as the map's end is), a
// string's the characters of the string as it was. front(), back(), pop_front(), pop_back() and empty()
// are the language's; a retro() range has its ends exchanged. A Map's entry comes as a Map_Pair of its
// key and its value at the moment it is asked. The engine's thread only; the values it makes are counted
// through the Interpreter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Value.h"

namespace script {

class Interpreter;

class RangeView {
public:
    // The type name of a range of `container` ("Vector_Range", "Map_Range", "string_Range").
    static std::string typeNameFor(const Value& container);
    // A range of the whole of `container` (a Vector, a Map or a string), or of it from `from` on (a
    // position, or for a Map the rank of the entry).
    static Value over(Interpreter& in, const Value& container, size_t from = 0);
    // A range of the same place as `range`, of its own from now on (pops on either leave the other).
    static Value copyOf(Interpreter& in, const Value& range);
    // retro(range): the same view with its ends exchanged.
    static Value reversed(Interpreter& in, const Value& range);

    static bool empty(const Aggregate& range);
    // How many items it shows (for a Map, counted: a step per 8 entries).
    static size_t size(Interpreter& in, const Aggregate& range);
    // Its first or last item; an empty range is a runtime_error ("Range empty").
    static Value front(Interpreter& in, const Aggregate& range);
    static Value back(Interpreter& in, const Aggregate& range);
    static void popFront(Aggregate& range);
    static void popBack(Aggregate& range);
    // Every item, front first (a copy of the list; its room and its work charged first).
    static std::vector<Value> items(Interpreter& in, const Aggregate& range);

    // Whether it views a Map (its items are entries) or a Vector or string (its items are positions).
    static bool ofEntries(const Aggregate& range) { return range.range->viewed.kind() == Value::Kind::Map; }
    // The item `k` places from its front (a character as a char value), without making any value
    // counted; false past its end. A Vector's or a string's range only.
    static bool itemAt(const Aggregate& range, size_t k, Value* item);
    // The entry after the one whose key is `*after` (null: its front), front to back; false past its
    // end. A Map's range only; the entry stays the map's.
    static bool entryAfter(const Aggregate& range, const std::string* after, const std::string** key, const Value** value);

    // A Map's entry as a script sees one: a Map_Pair of the key and the value.
    static Value mapPair(Interpreter& in, const std::string& key, const Value& value);

private:
    static Value item(Interpreter& in, const Aggregate& range, bool last);
    static void pop(Aggregate& range, bool last);
};

}  // namespace script
