/*
 * Keeps device records in a list plus an address-to-iterator map, so lookup, update and removal
 * never walk the list.
 */
#include "core/DeviceList.h"

DeviceList::Put DeviceList::put(const DeviceEvent& record) {
    auto found = index_.find(record.address);
    if (found != index_.end()) {
        *found->second = record;
        return Put::Updated;
    }
    // The cap is checked only for new addresses, so a full list still takes updates.
    if (records_.size() >= capacity_) return Put::Full;
    records_.push_front(record);
    index_.emplace(record.address, records_.begin());
    return Put::Added;
}

bool DeviceList::remove(uint32_t address) {
    auto found = index_.find(address);
    if (found == index_.end()) return false;
    // Erased from the list and the index together, keeping both the same size.
    records_.erase(found->second);
    index_.erase(found);
    return true;
}

DeviceEvent* DeviceList::find(uint32_t address) {
    auto found = index_.find(address);
    return found == index_.end() ? nullptr : &*found->second;
}

const DeviceEvent* DeviceList::find(uint32_t address) const {
    auto found = index_.find(address);
    return found == index_.end() ? nullptr : &*found->second;
}
