/*
 * Keeps a map from device key (connection id << 32 | server address) to the USB address the driver
 * reported, guarded by one mutex. add() records a disk with address 0. takeAddressAssigned() fills
 * in the address from the message's first four data bytes. take() removes the entry and yields the
 * address to unmount. unmount() finds the disk under the virtual host and runs diskutil
 * unmountDisk with a 60 s limit. unmountThen() queues that unmount on the unmounter, which then
 * runs the request.
 */
#include "driver/UsbDisks.h"

#include <string>

#include "driver/LocalAddressTable.h"
#include "link/MessageFields.h"
#include "platform/ToolRunner.h"
#include "platform/UsbDiskRegistry.h"

void UsbDisks::add(uint64_t key) {
    std::lock_guard<std::mutex> lock(disksMutex);
    // A repeated add resets a known address to 0.
    disks[key] = 0;
}

void UsbDisks::forget(uint64_t key) {
    std::lock_guard<std::mutex> lock(disksMutex);
    disks.erase(key);
}

void UsbDisks::takeAddressAssigned(const MSG_HEADER& message, uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(disksMutex);
    auto it = disks.find(LocalAddressTable::deviceKey(connectionId, message.address));
    // Only recorded disks are updated, and only from messages with at least four data bytes.
    if (it != disks.end() && MessageFields::reaches(&message, 4))
        it->second = static_cast<int32_t>(MessageFields::readU32(Message::data(&message)));
}

long UsbDisks::usbAddress(uint32_t serverAddress, uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(disksMutex);
    auto it = disks.find(LocalAddressTable::deviceKey(connectionId, serverAddress));
    return it == disks.end() ? -1 : it->second;
}

uint16_t UsbDisks::take(unsigned int address, uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(disksMutex);
    auto it = disks.find(LocalAddressTable::deviceKey(connectionId, address));
    if (it == disks.end()) return 0;
    const long usbAddress = it->second;
    // The entry is erased before any unmount, so a second stop-using request for the device finds
    // nothing to unmount.
    disks.erase(it);
    // Only 1 to 0xFFFF is kept. 0 (still unknown), a read value of 2^31 or more (negative after
    // the int32 cast) or anything above 0xFFFF gives 0, meaning no unmount.
    return usbAddress > 0 && usbAddress <= 0xFFFF ? static_cast<uint16_t>(usbAddress) : 0;
}

void UsbDisks::unmountNow(unsigned int address, uint16_t connectionId) {
    // take() has released the lock before the unmount runs.
    if (const uint16_t usbAddress = take(address, connectionId)) unmount(usbAddress, nullptr);
}

void UsbDisks::unmountThen(unsigned int address, uint16_t connectionId, std::function<void()> sendRequest) {
    const uint16_t usbAddress = take(address, connectionId);
    if (usbAddress == 0) {
        // A device that is not a disk sends its request at once on the calling thread.
        sendRequest();
        return;
    }
    unmounter.add([usbAddress](const std::atomic<bool>& abandon) { unmount(usbAddress, &abandon); },
                  std::move(sendRequest));
}

void UsbDisks::unmount(uint16_t usbAddress, const std::atomic<bool>* abandon) {
    const std::string disk = UsbDiskRegistry::findDiskUnderVirtualHost(usbAddress);
    // When no disk is found under the virtual host, no tool runs.
    if (disk.empty()) return;
    ToolRunner::run({"diskutil", "unmountDisk", "/dev/" + disk}, true, std::chrono::seconds(60), abandon);
}
