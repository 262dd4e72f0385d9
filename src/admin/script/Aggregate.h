// Aggregate: the mutable contents of a Vector (items), a Map (entries by string key), a Pair (two
// items), a Range (the container it views and its bounds) or an object of a script class (its class
// name and attributes). Shared by the Values that hold it. While charged to a LiveBytes counter it keeps
// its estimated size counted there; account() brings the count up to date after a change. Not
// thread-safe; the engine's thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/script/LiveBytes.h"
#include "admin/script/Value.h"

namespace script {

// A Range's place in the container it views (see RangeView): positions of a Vector's items or a string's
// characters, keys of a Map's entries.
struct RangeBounds {
    Value viewed;               // the Vector, Map or string the range shows
    size_t first = 0;           // Vector, string: the first position
    size_t end = 0;             // Vector, string: one past the last position
    std::string firstKey;       // Map: the first key (the entry at or after it)
    std::string endKey;         // Map: once the back was popped (`bounded`), the key it ends before
    bool bounded = false;       // Map: whether endKey bounds it (else it runs to the map's end)
    bool exhausted = false;     // Map: its front popped past the map's last entry
    bool reversed = false;      // retro(): its front is the view's back
};

struct Aggregate {
    std::vector<Value> items;              // Vector: the items; Pair: first and second
    std::map<std::string, Value> entries;  // Map: the entries; Object: the attributes (change through
                                           // entry() and erase(), which count the keys' bytes)
    std::string className;                 // Object: its class; Pair: "Map_Pair" for a Map's element;
                                           // Range: its type ("Vector_Range", ...)
    std::unique_ptr<RangeBounds> range;    // Range: what it views and where
    bool explicitAttributes = false;       // Object: set_explicit(true): no attribute may be added

    Aggregate() = default;
    ~Aggregate();
    Aggregate(const Aggregate&) = delete;
    Aggregate& operator=(const Aggregate&) = delete;

    // The entry under `key`, made (null) when missing.
    Value& entry(const std::string& key);
    // Removes the entry under `key`; how many went (0 or 1).
    size_t erase(const std::string& key);
    // Removes every item and entry.
    void clear();
    // Takes the items and entries of `from` (which gets these), as '=' writes into a container; both
    // counts are brought up to date by the caller (account()).
    void takeContents(Aggregate& from);

    // The bytes one more item would add (a full vector grows to twice its size).
    size_t growthBytes() const {
        return items.size() < items.capacity() ? 0 : (items.capacity() ? items.capacity() : 1) * sizeof(Value);
    }

    // The bytes these contents hold, not counting shared strings and nested aggregates.
    size_t estimatedBytes() const;
    // Charges the contents to `live` from now on (once).
    void chargeTo(const std::shared_ptr<LiveBytes>& live);
    // Brings the charged count up to date after a change.
    void account();

private:
    std::shared_ptr<LiveBytes> live_;
    size_t charged_ = 0;
    size_t keyBytes_ = 0;
};

}  // namespace script
