/*
 * Keeps each aggregate's estimated size charged against a shared LiveBytes counter. chargeTo
 * attaches the counter once, account replaces the previous charge with a fresh estimate, and the
 * destructor removes the charge. keyBytes_ tracks the total length of the entries' keys through
 * entry, erase, takeContents and clear. On destruction, nested values are handed to ValueReaper
 * instead of being destroyed in place.
 */
#include "admin/script/Aggregate.h"

#include <utility>

#include "admin/script/ValueReaper.h"

namespace script {
namespace {
constexpr size_t kEntryOverhead = 48;  // a map node's links and colour, roughly
}

Aggregate::~Aggregate() {
    if (live_) live_->remove(charged_);
    // Nested values go without recursion, however deep they are.
    std::vector<Value> held = std::move(items);
    if (range) held.push_back(std::move(range->viewed));
    for (auto& entry : entries) {
        if (entry.second.isAggregate() || entry.second.kind() == Value::Kind::Function) held.push_back(std::move(entry.second));
    }
    ValueReaper::adopt(held);
}

Value& Aggregate::entry(const std::string& key) {
    auto found = entries.find(key);
    if (found != entries.end()) return found->second;
    // A key is counted only when it is first inserted, so a second entry("a") adds nothing.
    keyBytes_ += key.size();
    return entries[key];
}

size_t Aggregate::erase(const std::string& key) {
    const size_t gone = entries.erase(key);
    if (gone) keyBytes_ -= key.size();
    return gone;
}

void Aggregate::clear() {
    items.clear();
    entries.clear();
    if (range) range->viewed = Value();
    keyBytes_ = 0;
}

void Aggregate::takeContents(Aggregate& from) {
    items.swap(from.items);
    entries.swap(from.entries);
    std::swap(keyBytes_, from.keyBytes_);
    account();
}

size_t Aggregate::estimatedBytes() const {
    // Capacities are counted, not sizes. For example, 3 entries whose keys total 10 bytes add 3 *
    // (48 + sizeof(Value) + sizeof(std::string)) + 10.
    const size_t bounds = range ? sizeof(RangeBounds) + range->firstKey.capacity() + range->endKey.capacity() : 0;
    return sizeof(Aggregate) + items.capacity() * sizeof(Value) + className.capacity() + keyBytes_ + bounds +
           entries.size() * (kEntryOverhead + sizeof(Value) + sizeof(std::string));
}

void Aggregate::chargeTo(const std::shared_ptr<LiveBytes>& live) {
    // The first counter to attach is kept, and later calls are ignored, so a charge never moves to
    // another counter.
    if (live_) return;
    live_ = live;
    account();
}

void Aggregate::account() {
    if (!live_) return;
    const size_t now = estimatedBytes();
    // The old charge is replaced rather than added to: going from 200 to 260 bytes raises the
    // counter by a net 60.
    live_->remove(charged_);
    live_->add(now);
    charged_ = now;
}

}  // namespace script
