// GuardedAddressSet: a set of 32-bit device addresses shared by two threads (the main thread writes, a
// receive thread looks up and takes). Every operation holds the set's own lock. Bounded: an insert beyond
// `capacity` addresses is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

class GuardedAddressSet {
public:
    explicit GuardedAddressSet(size_t capacity = 65536) : capacity_(capacity) {}

    // False when the set is full (nothing is inserted); true when the address is (now) in the set.
    bool insert(uint32_t address);
    void erase(uint32_t address);
    bool contains(uint32_t address) const;
    // Removes the address; true when it was there.
    bool take(uint32_t address);
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::set<uint32_t> addresses_;
    size_t capacity_;
};
