/*
 * Maps a device, known by server address and connection id, to a one-byte local address from
 * firstAddress to lastAddress, and back. Each slot of entries_ holds one device's key, 0 when
 * free, and every method scans the range under mutex_.
 */
#include "driver/LocalAddressTable.h"

uint8_t LocalAddressTable::compress(uint32_t serverAddress, uint16_t connectionId) {
    const uint64_t key = deviceKey(connectionId, serverAddress);
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned firstFree = 0;
    // One pass finds a slot the key already has, so a device keeps one address, and remembers the
    // lowest free slot in case it has none.
    for (unsigned local = firstAddress; local <= lastAddress; ++local) {
        if (entries_[local] == key) return static_cast<uint8_t>(local);
        if (entries_[local] == 0 && firstFree == 0) firstFree = local;
    }
    // Every slot is taken: 0 tells the caller no address was given.
    if (firstFree == 0) return 0;
    entries_[firstFree] = key;
    return static_cast<uint8_t>(firstFree);
}

uint8_t LocalAddressTable::find(uint32_t serverAddress, uint16_t connectionId) const {
    const uint64_t key = deviceKey(connectionId, serverAddress);
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned local = firstAddress; local <= lastAddress; ++local)
        if (entries_[local] == key) return static_cast<uint8_t>(local);
    return 0;
}

uint16_t LocalAddressTable::expand(uint32_t* address) const {
    // Only the low byte picks the slot: 0x0000012A reads slot 0x2A when it lies in the range;
    // otherwise the key stays 0.
    const uint32_t local = *address & 0xFF;
    uint64_t key = 0;
    if (local >= firstAddress && local <= lastAddress) {
        std::lock_guard<std::mutex> lock(mutex_);
        key = entries_[local];
    }
    *address = static_cast<uint32_t>(key & 0xFFFFFFFFu);
    return static_cast<uint16_t>(key >> 32);
}

unsigned LocalAddressTable::removeConnection(uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned freed = 0;
    for (unsigned local = firstAddress; local <= lastAddress; ++local) {
        // Free slots are skipped, so a connection id of 0 never matches empty entries.
        if (entries_[local] != 0 && static_cast<uint16_t>(entries_[local] >> 32) == connectionId) {
            entries_[local] = 0;
            ++freed;
        }
    }
    return freed;
}

void LocalAddressTable::removeDevice(uint32_t serverAddress, uint16_t connectionId) {
    const uint64_t key = deviceKey(connectionId, serverAddress);
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned local = firstAddress; local <= lastAddress; ++local)
        if (entries_[local] == key) entries_[local] = 0;
}

unsigned LocalAddressTable::usedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned used = 0;
    for (unsigned local = firstAddress; local <= lastAddress; ++local) used += entries_[local] != 0;
    return used;
}
