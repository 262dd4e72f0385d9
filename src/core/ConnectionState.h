// ConnectionState: the core's mirror of one live server connection: its latest connection record, the
// latest record of each device it shares (newest first) and the serial-port names of used devices.
// Owned by StateMirror; guarded by the mirror's lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include <wx/string.h>

#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"

class ConnectionState {
public:
    explicit ConnectionState(const ConnectionEvent& record) : connection(record) {}

    // The first device with this address, or null.
    DeviceEvent* findDevice(uint32_t address);
    const DeviceEvent* findDevice(uint32_t address) const;

    ConnectionEvent connection;
    std::list<DeviceEvent> devices;          // newest first; an update keeps a device's place
    std::map<uint32_t, wxString> comPorts;   // device address -> serial port name
};
