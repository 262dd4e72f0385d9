// GuardedAddressCounts: how many requests are outstanding per 32-bit device address, shared by two threads
// (the main thread adds, a receive thread takes one per answer). Every operation holds the object's own
// lock. Bounded: an add beyond `capacity` outstanding requests in all is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

class GuardedAddressCounts {
public:
    explicit GuardedAddressCounts(size_t capacity = 65536) : capacity_(capacity) {}

    // Counts one more request for `address`; false (nothing counted) when `capacity` are outstanding.
    bool add(uint32_t address);
    // Takes one outstanding request of `address`; false when none was.
    bool take(uint32_t address);
    // Outstanding requests of `address`.
    size_t count(uint32_t address) const;

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, size_t> counts_;
    size_t total_ = 0;
    size_t capacity_;
};
