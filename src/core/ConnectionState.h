// ConnectionState: the core's mirror of one live server connection: its latest connection record, the
// latest record of each device it shares (newest first, indexed by address, at most DeviceList::defaultCapacity)
// and the serial-port names of used devices.
// Owned by StateMirror; guarded by the mirror's lock.
#pragma once

#include <cstdint>
#include <map>

#include <wx/string.h>

#include "foundation/ConnectionEvent.h"
#include "core/DeviceList.h"
#include "foundation/DeviceEvent.h"

class ConnectionState {
public:
    explicit ConnectionState(const ConnectionEvent& record) : connection(record) {}

    // The device with this address, or null.
    DeviceEvent* findDevice(uint32_t address);
    const DeviceEvent* findDevice(uint32_t address) const;

    ConnectionEvent connection;
    DeviceList devices;                      // newest first; an update keeps a device's place
    bool deviceCapLogged = false;            // the "too many devices" line was logged for this connection
    std::map<uint32_t, wxString> comPorts;   // device address -> serial port name
};
