/*
 * Keeps the per-connection records current from connection, device and port events, each applied
 * under the recursive lock. A live connection record creates or refreshes its entry. Any other
 * connection record drops the entry together with every list item of that id. Device records
 * update the server's device list, then adjust the try-again list and the port names, and call the
 * free-device hook. find(), findDevice() and findByServerName() take no lock, so callers hold
 * lock() while they use the pointers.
 */
#include "core/StateMirror.h"
#include "foundation/StateBits.h"

#include <algorithm>

#include <wx/log.h>

namespace {
template <class List>
void eraseConnection(List& list, uint16_t connectionId) {
    list.remove_if([connectionId](const auto& item) { return item.connectionId == connectionId; });
}

bool sameTextIgnoringCase(const wxString& a, const wxString& b) { return a.length() == b.length() && a.IsSameAs(b, false); }
}  // namespace

void StateMirror::applyConnectionRecord(const ConnectionEvent& record) {
    auto guard = lock();
    auto found = states_.find(record.connectionId);
    if (isLive(record.state)) {
        // A new entry is built from the whole record. An existing entry only gets its connection
        // record replaced, keeping its devices, port names and cap flag.
        if (found == states_.end())
            states_[record.connectionId].reset(new ConnectionState(record));
        else
            found->second->connection = record;
        return;
    }
    if (found != states_.end()) states_.erase(found);
    // Purged even when there was no entry, so list items left behind for that id are cleared as
    // well.
    purgeLists(record.connectionId);
}

void StateMirror::purgeLists(uint16_t connectionId) {
    eraseConnection(pendingDevicePasswords, connectionId);
    eraseConnection(bindTryAgainDevices, connectionId);
    eraseConnection(kickedOffDevices, connectionId);
    // The set orders by (connection id, address), so addresses 0 to UINT32_MAX bound exactly this
    // connection's items.
    waitingForAddress.erase(waitingForAddress.lower_bound({connectionId, 0}),
                            waitingForAddress.upper_bound({connectionId, UINT32_MAX}));
}

void StateMirror::applyDeviceRecord(const DeviceEvent& record) {
    auto guard = lock();
    ConnectionState* server = find(record.connectionId);
    if (!server) return;
    if (record.state == DeviceStateBits::gone) {
        // The port name goes only when the device was really in the list.
        if (server->devices.remove(record.address)) server->comPorts.erase(record.address);
    } else if (server->devices.put(record) == DeviceList::Put::Full) {
        // Logged once per entry; later overflowing records are dropped without a message.
        if (!server->deviceCapLogged)
            wxLogError("Server %s shares more than %zu devices: the records of further devices are dropped",
                       server->connection.hostname, server->devices.capacity());
        server->deviceCapLogged = true;
        return;
    }
    // Only shared devices go further: in-use ones leave the try-again list, and free ones lose
    // their port name and go to the hook.
    if ((record.state & DeviceStateBits::shared) == 0) return;
    if (record.state & DeviceStateBits::inUse) {
        auto again = std::find_if(bindTryAgainDevices.begin(), bindTryAgainDevices.end(), [&](const auto& item) {
            return item.address == record.address && item.connectionId == record.connectionId;
        });
        // Removes at most the first matching item.
        if (again != bindTryAgainDevices.end()) bindTryAgainDevices.erase(again);
        return;
    }
    server->comPorts.erase(record.address);
    if (freeDeviceHook_) freeDeviceHook_(record, server->connection);
}

void StateMirror::applyComPort(uint32_t address, uint16_t connectionId, const wxString& portName) {
    auto guard = lock();
    if (ConnectionState* server = find(connectionId)) server->comPorts[address] = portName;
}

ConnectionState* StateMirror::find(uint16_t connectionId) {
    auto found = states_.find(connectionId);
    return found == states_.end() ? nullptr : found->second.get();
}

DeviceEvent* StateMirror::findDevice(uint32_t address, uint16_t connectionId) {
    ConnectionState* server = find(connectionId);
    return server ? server->findDevice(address) : nullptr;
}

int StateMirror::connectionIdFromHostname(const wxString& hostname) {
    auto guard = lock();
    for (auto& entry : states_)
        if (sameTextIgnoringCase(entry.second->connection.hostname, hostname)) return entry.first;
    return -1;
}

bool StateMirror::isDeviceUsedByThisClient(uint32_t address, uint16_t connectionId) {
    auto guard = lock();
    const DeviceEvent* device = findDevice(address, connectionId);
    return device && (device->state & DeviceStateBits::inUse) != 0 &&
           device->connectionUUID == device->boundConnectionUUID;
}

ConnectionState* StateMirror::findByServerName(const wxString& serverName) {
    for (auto& entry : states_)
        if (sameTextIgnoringCase(entry.second->connection.serverName, serverName)) return entry.second.get();
    return nullptr;
}
