/*
 * Tallies outstanding requests per address under one mutex; add checks the total across all
 * addresses against capacity, not any one address's tally.
 */
#include "link/GuardedAddressCounts.h"

bool GuardedAddressCounts::add(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (total_ >= capacity_) return false;
    ++counts_[address];
    ++total_;
    return true;
}

bool GuardedAddressCounts::take(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = counts_.find(address);
    if (found == counts_.end()) return false;
    // Erasing at zero leaves only addresses with outstanding requests in the map, and count then
    // reports 0 for a missing one.
    if (--found->second == 0) counts_.erase(found);
    --total_;
    return true;
}

size_t GuardedAddressCounts::count(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = counts_.find(address);
    return found == counts_.end() ? 0 : found->second;
}
