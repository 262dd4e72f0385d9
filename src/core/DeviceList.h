// DeviceList: the device records of one server, newest first, indexed by address and capped, so applying a
// record costs the same whether the server shares ten devices or thousands, and a server cannot grow the list
// without bound.
// Ownership: held by value by ConnectionState; guarded by the state mirror's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "foundation/DeviceEvent.h"

class DeviceList {
public:
    using const_iterator = std::list<DeviceEvent>::const_iterator;
    static constexpr size_t defaultCapacity = maxDevicesPerServer;

    enum class Put { Added, Updated, Full };

    explicit DeviceList(size_t capacity = defaultCapacity) : capacity_(capacity) {}
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // Updates the record of `record.address` in place, or adds it in front. Full (nothing changed) when the
    // address is new and the list already holds `capacity` records.
    Put put(const DeviceEvent& record);
    // Removes the record of `address`; false when there is none.
    bool remove(uint32_t address);
    // The record of `address`, or null; valid until that record is removed.
    DeviceEvent* find(uint32_t address);
    const DeviceEvent* find(uint32_t address) const;

    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }
    const DeviceEvent& front() const { return records_.front(); }
    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    size_t capacity() const { return capacity_; }

private:
    std::list<DeviceEvent> records_;
    std::unordered_map<uint32_t, std::list<DeviceEvent>::iterator> index_;
    size_t capacity_;
};
