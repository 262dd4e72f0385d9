// UsbDisks: the USB disks among the bridge's attached devices, with the USB address the driver reported for
// each, and their unmount before a stop-using request: a disk is unmounted first (on the unmounter's
// thread, "disk-unmount", never on the main thread and under no lock of the bridge), then the request goes.
//
// Ownership: owned by the driver bridge; owns the table and the DiskUnmounter, whose thread ends (abandoning
// an unmount under way) before the table goes.
// Threading: every member from any thread; one mutex guards the table, never held while an unmount runs.
// The bridge may call add() and forget() with its attached devices' lock held (that lock, then this one).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "driver/DiskUnmounter.h"
#include "link/Message.h"

class UsbDisks {
public:
    UsbDisks() { disks.reserve(101); }

    // Records the device under `key` (LocalAddressTable::deviceKey) as a disk, its USB address unknown.
    void add(uint64_t key);
    // The device under `key` is detached: no more a disk of the bridge.
    void forget(uint64_t key);
    // The driver's message with the USB address it gave the device of `message.address` on `connectionId`:
    // recorded when that device is a disk (the message is only read).
    void takeAddressAssigned(const MSG_HEADER& message, uint16_t connectionId);
    // The USB address that the driver reported for a USB disk (0 while unknown); -1 when the device is no
    // recorded disk.
    long usbAddress(uint32_t serverAddress, uint16_t connectionId);
    // Unmounts the device's disk, if it is one, on the calling thread (no lock held meanwhile).
    void unmountNow(unsigned int address, uint16_t connectionId);
    // Unmounts the device's disk, if it is one, on the unmounter's thread and calls `sendRequest` after it;
    // for any other device `sendRequest` runs at once on the calling thread.
    void unmountThen(unsigned int address, uint16_t connectionId, std::function<void()> sendRequest);

private:
    // Removes the device's entry; returns the USB address to unmount, 0 when there is none.
    uint16_t take(unsigned int address, uint16_t connectionId);
    // Runs the system's unmount of the disk at `usbAddress`; gives up once `abandon` (optional) turns true.
    static void unmount(uint16_t usbAddress, const std::atomic<bool>* abandon);

    std::unordered_map<uint64_t, long> disks;  // device key -> USB address on the virtual host (0 unknown)
    std::mutex disksMutex;
    DiskUnmounter unmounter;  // last: its thread ends before the table goes
};
