/*
 * Implements the language's Range views over a Vector, string or Map: the range keeps the viewed
 * container and its own bounds in a RangeBounds, never a copy of the items. Vector and string
 * ranges hold a first position and an end position, and the end is clamped to the container's
 * current size on each use. Map ranges hold keys, not iterators: each call re-finds its ends with
 * lower_bound, so erased or added entries are picked up. A reversed flag only swaps which end
 * front, back and the pops act on. Calls that make values or walk many entries first charge the
 * Interpreter for steps and room.
 */
#include "admin/script/RangeView.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "admin/script/BuiltInTypes.h"
#include "admin/script/Interpreter.h"

namespace script {
namespace {
using Entries = std::map<std::string, Value>;

// A Vector's or a string's end as the range sees it: items taken away since it was made end it early.
size_t endOf(const RangeBounds& bounds) {
    // Clamps to the current length: a range made over 10 items whose Vector now has 7 ends at 7.
    const size_t now = bounds.viewed.kind() == Value::Kind::String ? bounds.viewed.text().size()
                                                                    : bounds.viewed.aggregate()->items.size();
    return std::min(bounds.end, now);
}

Entries& entriesOf(const RangeBounds& bounds) { return bounds.viewed.aggregate()->entries; }

// A Map range's entries: from its first key to its end (the map's end, or the key it ends before).
Entries::iterator lowOf(const RangeBounds& bounds) {
    Entries& entries = entriesOf(bounds);
    // exhausted marks a Map range popped past its last entry, since no key can name that place.
    // Otherwise lower_bound finds firstKey or, if it was erased, the next key after it.
    return bounds.exhausted ? entries.end() : entries.lower_bound(bounds.firstKey);
}
Entries::iterator highOf(const RangeBounds& bounds) {
    Entries& entries = entriesOf(bounds);
    // endKey is exclusive. An unbounded range follows the map's end, so entries added after its
    // last key are seen.
    return bounds.bounded ? entries.lower_bound(bounds.endKey) : entries.end();
}
bool mapEmpty(const RangeBounds& bounds) {
    const auto low = lowOf(bounds);
    // Empty when no entry is left at or after firstKey, or when that entry has already reached the
    // exclusive endKey (for example firstKey "m" and endKey "m").
    return low == entriesOf(bounds).end() || (bounds.bounded && low->first >= bounds.endKey);
}

[[noreturn]] void rangeEmpty() { throw builtin::LibraryError("Range empty"); }
}  // namespace

// For example "Vector" gives "Vector_Range".
std::string RangeView::typeNameFor(const Value& container) { return container.typeName() + "_Range"; }

// A Map's `from` is an entry rank: with 3 entries, from 3 or more gives an exhausted range, and
// from 1 keeps the second key. A sequence's `from` is clamped to its end.
Value RangeView::over(Interpreter& in, const Value& container, size_t from) {
    auto bounds = std::make_unique<RangeBounds>();
    bounds->viewed = container;
    if (container.kind() == Value::Kind::Map) {
        const Entries& entries = container.aggregate()->entries;
        if (from >= entries.size()) {
            bounds->exhausted = true;
        } else {
            // Walking the map's iterator takes `from` steps, so one step is charged per 8 entries
            // skipped.
            in.chargeSteps(from / 8);
            bounds->firstKey = std::next(entries.begin(), long(from))->first;
            in.chargeBytes(bounds->firstKey.size());
        }
    } else {
        bounds->end = container.kind() == Value::Kind::String ? container.text().size() : container.aggregate()->items.size();
        bounds->first = std::min(from, bounds->end);
    }
    in.needRoom(sizeof(RangeBounds) + bounds->firstKey.size());
    Value range = in.makeAggregate(Value::Kind::Range);
    range.aggregate()->className = typeNameFor(container);
    range.aggregate()->range = std::move(bounds);
    in.changed(range);
    return range;
}

// The bounds are copied into a new RangeBounds, so later pops on either range leave the other's
// positions and keys untouched.
Value RangeView::copyOf(Interpreter& in, const Value& range) {
    const Aggregate& from = *range.aggregate();
    in.needRoom(from.estimatedBytes());
    in.chargeBytes(from.range->firstKey.size() + from.range->endKey.size());
    Value copy = in.makeAggregate(Value::Kind::Range);
    copy.aggregate()->className = from.className;
    copy.aggregate()->range = std::make_unique<RangeBounds>(*from.range);
    in.changed(copy);
    return copy;
}

Value RangeView::reversed(Interpreter& in, const Value& range) {
    Value copy = copyOf(in, range);
    RangeBounds& bounds = *copy.aggregate()->range;
    // Applying retro twice restores both the flag and the ordinary range type name.
    bounds.reversed = !bounds.reversed;
    // The language's retro is a class of its prelude: its objects are Dynamic_Objects named "retro".
    copy.aggregate()->className = bounds.reversed ? "retro" : typeNameFor(bounds.viewed);
    return copy;
}

bool RangeView::empty(const Aggregate& range) {
    const RangeBounds& bounds = *range.range;
    if (bounds.viewed.kind() == Value::Kind::Map) return mapEmpty(bounds);
    return bounds.first >= endOf(bounds);
}

size_t RangeView::size(Interpreter& in, const Aggregate& range) {
    const RangeBounds& bounds = *range.range;
    // first at or past the clamped end also covers a container that shrank below first.
    if (bounds.viewed.kind() != Value::Kind::Map) return bounds.first >= endOf(bounds) ? 0 : endOf(bounds) - bounds.first;
    if (mapEmpty(bounds)) return 0;
    // std::distance over map iterators is linear, so it is charged at a step per 8 entries.
    const size_t count = size_t(std::distance(lowOf(bounds), highOf(bounds)));
    in.chargeSteps(count / 8);
    return count;
}

// On a reversed range the front is the viewed container's last item.
Value RangeView::front(Interpreter& in, const Aggregate& range) { return item(in, range, range.range->reversed); }

Value RangeView::back(Interpreter& in, const Aggregate& range) { return item(in, range, !range.range->reversed); }

void RangeView::popFront(Aggregate& range) { pop(range, range.range->reversed); }

void RangeView::popBack(Aggregate& range) { pop(range, !range.range->reversed); }

Value RangeView::item(Interpreter& in, const Aggregate& range, bool last) {
    if (empty(range)) rangeEmpty();
    const RangeBounds& bounds = *range.range;
    if (bounds.viewed.kind() == Value::Kind::Map) {
        // A Map's last entry is the one just before the exclusive high end. The range is not empty
        // here, so a previous entry exists.
        const auto at = last ? std::prev(highOf(bounds)) : lowOf(bounds);
        return mapPair(in, at->first, at->second);
    }
    // Safe because the range was found non-empty: the clamped end is greater than first.
    const size_t position = last ? endOf(bounds) - 1 : bounds.first;
    if (bounds.viewed.kind() == Value::Kind::String) return Value::ofChar(bounds.viewed.text()[position]);
    return bounds.viewed.aggregate()->items[position];
}

void RangeView::pop(Aggregate& range, bool last) {
    if (empty(range)) rangeEmpty();
    RangeBounds& bounds = *range.range;
    if (bounds.viewed.kind() != Value::Kind::Map) {
        // The back is set from the clamped end: an end of 10 over a Vector now 7 long becomes 6.
        if (last) bounds.end = endOf(bounds) - 1;
        else ++bounds.first;
        return;
    }
    const auto low = lowOf(bounds);
    if (last) {
        // The current last key becomes the exclusive end, which drops that entry from the range.
        bounds.endKey = std::prev(highOf(bounds))->first;
        bounds.bounded = true;
    } else if (std::next(low) == entriesOf(bounds).end()) {
        bounds.exhausted = true;
    } else {
        bounds.firstKey = std::next(low)->first;
    }
    range.account();
}

std::vector<Value> RangeView::items(Interpreter& in, const Aggregate& range) {
    const RangeBounds& bounds = *range.range;
    std::vector<Value> items;
    if (bounds.viewed.kind() == Value::Kind::Map) {
        const size_t count = size(in, range);
        // Room for a Map_Pair and a key string per entry is asked before any is made.
        in.needRoom(count * 2 * sizeof(Value));
        in.chargeSteps(count / 2);  // a Map_Pair and a key string each
        items.reserve(count);
        if (count > 0) {
            for (auto at = lowOf(bounds), high = highOf(bounds); at != high; ++at) items.push_back(mapPair(in, at->first, at->second));
        }
    } else {
        const size_t first = bounds.first;
        // If the container shrank below first, the count becomes zero rather than wrapping around.
        const size_t end = std::max(first, endOf(bounds));
        in.needRoom((end - first) * sizeof(Value));
        in.chargeSteps((end - first) / 8);
        items.reserve(end - first);
        for (size_t i = first; i < end; ++i) {
            items.push_back(bounds.viewed.kind() == Value::Kind::String ? Value::ofChar(bounds.viewed.text()[i])
                                                                        : bounds.viewed.aggregate()->items[i]);
        }
    }
    if (bounds.reversed) std::reverse(items.begin(), items.end());
    return items;
}

bool RangeView::itemAt(const Aggregate& range, size_t k, Value* item) {
    const RangeBounds& bounds = *range.range;
    const size_t end = endOf(bounds);
    if (bounds.first >= end || k >= end - bounds.first) return false;
    // k counts from the range's front. With first 2 and end 5, k 0 reads position 2 forward but
    // position 4 when reversed.
    const size_t i = bounds.reversed ? end - 1 - k : bounds.first + k;
    *item = bounds.viewed.kind() == Value::Kind::String ? Value::ofChar(bounds.viewed.text()[i]) : bounds.viewed.aggregate()->items[i];
    return true;
}

// Forward, upper_bound gives the first key greater than `*after`. Reversed, lower_bound and one
// step back give the greatest key less than it. Starting from null uses low or high. The key and
// value pointers point into the map itself.
bool RangeView::entryAfter(const Aggregate& range, const std::string* after, const std::string** key, const Value** value) {
    if (empty(range)) return false;
    const RangeBounds& bounds = *range.range;
    const Entries& entries = entriesOf(bounds);
    const auto low = lowOf(bounds);
    const auto high = highOf(bounds);
    Entries::const_iterator at;
    if (!bounds.reversed) {
        at = after ? entries.upper_bound(*after) : Entries::const_iterator(low);
        if (at == entries.end() || at->first < low->first || (high != entries.end() && at->first >= high->first)) return false;
    } else {
        at = after ? entries.lower_bound(*after) : Entries::const_iterator(high);
        if (at == entries.begin()) return false;
        --at;
        if (at->first < low->first || (high != entries.end() && at->first >= high->first)) return false;
    }
    *key = &at->first;
    *value = &at->second;
    return true;
}

Value RangeView::mapPair(Interpreter& in, const std::string& key, const Value& value) {
    Value pair = in.makeAggregate(Value::Kind::Pair);
    pair.aggregate()->className = "Map_Pair";
    // The key is copied into a new counted string value, while the value goes into the pair as it
    // is.
    pair.aggregate()->items[0] = in.makeString(key);
    pair.aggregate()->items[1] = value;
    return pair;
}

}  // namespace script
