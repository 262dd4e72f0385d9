/*
 * Each call holds the set's mutex for its whole body, so calls are atomic one at a time, but not
 * across two calls.
 */
#include "link/GuardedAddressSet.h"

bool GuardedAddressSet::insert(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An address already present succeeds even when the set is full, so a repeated insert is never
    // refused.
    if (addresses_.count(address)) return true;
    if (addresses_.size() >= capacity_) return false;
    addresses_.insert(address);
    return true;
}

void GuardedAddressSet::erase(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    addresses_.erase(address);
}

bool GuardedAddressSet::contains(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_.count(address) != 0;
}

bool GuardedAddressSet::take(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_.erase(address) != 0;
}

size_t GuardedAddressSet::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_.size();
}
