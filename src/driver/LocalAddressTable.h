// LocalAddressTable: gives every device (connection id, server device address) a one-byte local address
// from 4 to 254, the only address the driver sees, and translates back.
// Threading: every operation locks the table's own mutex; callable from any thread.
#pragma once

#include <cstdint>
#include <mutex>

class LocalAddressTable {
public:
    static constexpr unsigned firstAddress = 4;
    static constexpr unsigned lastAddress = 254;
    static constexpr unsigned slotCount = lastAddress - firstAddress + 1;  // 251

    // The 64-bit device key: connection id << 32 | server address.
    static uint64_t deviceKey(uint16_t connectionId, uint32_t serverAddress) {
        return uint64_t(connectionId) << 32 | serverAddress;
    }

    // The device's local address; a new device takes the lowest free one. 0 when the table is full.
    uint8_t compress(uint32_t serverAddress, uint16_t connectionId);
    // The device's local address when it has one; 0 otherwise (nothing is taken).
    uint8_t find(uint32_t serverAddress, uint16_t connectionId) const;
    // Replaces the local address in `*address` (its low byte) by the server address and returns the
    // connection id; a free or out-of-range local address gives address 0 and connection id 0.
    uint16_t expand(uint32_t* address) const;
    // Frees every local address of the connection; how many it held.
    unsigned removeConnection(uint16_t connectionId);
    // Frees the device's local address (when it is detached).
    void removeDevice(uint32_t serverAddress, uint16_t connectionId);
    // How many local addresses are in use.
    unsigned usedCount() const;

private:
    mutable std::mutex mutex_;
    uint64_t entries_[lastAddress + 1] = {};  // indexed by local address; 0 = free; 0..3 never used
};
