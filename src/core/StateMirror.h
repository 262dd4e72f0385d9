// StateMirror: the latest record of every live server connection and of every device the servers share,
// plus the per-device lists that other core parts fill (pending passwords, try-again devices, devices taken
// away by another client, devices refused for want of a local address).
//
// Threading: updated on the main thread; lock() gives the recursive state lock, which callers hold while
// they read several records or post events derived from them. The lock comes before the configuration lock.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/ConnectionState.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/StateBits.h"

class StateMirror {
public:
    // Called (under the lock) when a device record shows the device shared and free.
    using FreeDeviceHook = std::function<void(const DeviceEvent& device, const ConnectionEvent& server)>;

    // A connection is live while its state has bit 0 or bit 2 set.
    static bool isLive(int32_t state) { return (state & ConnectionStateBits::liveMask) != 0; }

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    void setFreeDeviceHook(FreeDeviceHook hook) { freeDeviceHook_ = std::move(hook); }

    // Applies one connection record: creates, refreshes or (when no longer live) removes the server's entry
    // and purges the per-device lists of that connection id.
    void applyConnectionRecord(const ConnectionEvent& record);
    // Applies one device record (state 0: gone); runs the free-device hook for a shared, free device.
    void applyDeviceRecord(const DeviceEvent& record);
    // Records the serial-port name of a used device; ignored for an unknown connection.
    void applyComPort(uint32_t address, uint16_t connectionId, const wxString& portName);

    // Lookups; the pointers stay valid while the caller holds the lock and the mirror is not changed.
    ConnectionState* find(uint16_t connectionId);
    DeviceEvent* findDevice(uint32_t address, uint16_t connectionId);
    // The connection id of the first live server whose reported hostname equals `hostname` ignoring
    // case, or -1.
    int connectionIdFromHostname(const wxString& hostname);
    // True when the device's latest record shows it in use (state bit) by this client (its bound connection
    // uuid is this client's); false for an unknown device. Takes the lock.
    bool isDeviceUsedByThisClient(uint32_t address, uint16_t connectionId);
    // The first server whose name equals `serverName` ignoring case, or null.
    ConnectionState* findByServerName(const wxString& serverName);

    // Entries in connection-id order.
    std::map<uint16_t, std::unique_ptr<ConnectionState>>& entries() { return states_; }

    std::list<AddressConnIdStringPayload> pendingDevicePasswords;
    std::list<QualifiedAddressPayload> bindTryAgainDevices;
    std::list<QualifiedAddressPayload> kickedOffDevices;
    // Devices the virtual host controller had no local address for, by (connection id, address): the auto-use
    // rules leave them until an address frees. At most one entry a device.
    std::set<std::pair<uint16_t, uint32_t>> waitingForAddress;

private:
    void purgeLists(uint16_t connectionId);

    std::recursive_mutex mutex_;
    std::map<uint16_t, std::unique_ptr<ConnectionState>> states_;
    FreeDeviceHook freeDeviceHook_;
};
