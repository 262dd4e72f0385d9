// DriverRecordKeeper: each record's bookkeeping on its way to the driver. A server's answer for an attached
// device gets the device's local address, one for a device that is not attached is dropped (its log lines
// within a budget); a bind answer attaches the device (a local address, the set of attached devices and, for
// a USB disk, UsbDisks) unless it is a SuperSpeed device or no local address is left, which refuse it (a
// message for the user, then EVT_PERFORM_STOP_USING_DEVICE); a closed connection's and a detached device's
// addresses are freed, and the first address freed after refusals posts EVT_LOCAL_ADDRESS_FREED.
//
// Ownership: owned by the driver bridge; the address table, the attached devices (with their lock) and the
// USB disks are the bridge's and outlive this. Owns the shortage's verdicts and the dropped answers' budget.
// Threading: the holder of the transmit queue's turn (any thread) calls prepare() and detached(); an address
// freed and a refusal reach the bus in the order they happened (one lock, never held with the table's).
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "driver/AddressShortage.h"
#include "driver/LocalAddressTable.h"
#include "driver/QualifiedMsg.h"
#include "driver/UsbDisks.h"
#include "foundation/PeerLineBudget.h"

class DriverRecordKeeper {
public:
    using AttachedDevices = std::unordered_map<uint64_t, uint16_t>;  // device key -> tag (0)

    DriverRecordKeeper(LocalAddressTable& addresses, std::mutex& attachedMutex, AttachedDevices& attached,
                       UsbDisks& disks)
        : addresses(addresses), attachedMutex(attachedMutex), attached(attached), disks(disks) {}

    // Bookkeeping of `record` (for `serverAddress`) before it goes to the driver: its device's local address
    // written in; false when it must not be sent (dropped, refused, or bookkeeping only).
    bool prepare(QualifiedMsg& record, uint32_t serverAddress);
    // The device's unbind answer went to the driver: it is detached and its local address freed.
    void detached(uint32_t serverAddress, uint16_t connectionId);

private:
    bool admitBindAck(QualifiedMsg& record);
    // A bind answer found no local address left: EVT_DEVICE_REFUSED_FOR_ADDRESS, then the device's stop.
    void refuseForShortage(const QualifiedMsg& record);
    void refuseSuperSpeedDevice(const QualifiedMsg& record);
    // Local addresses were freed: a shortage that was on ends with EVT_LOCAL_ADDRESS_FREED.
    void addressesFreed();

    LocalAddressTable& addresses;
    std::mutex& attachedMutex;
    AttachedDevices& attached;  // guarded by attachedMutex
    UsbDisks& disks;
    AddressShortage addressShortage;  // no local address left: told once, lines within a budget
    std::mutex shortageOrder;  // a refusal and the end of its shortage reach the bus in the order they happened
    PeerLineBudget notAttachedLines{10};  // answers dropped for devices not attached
};
