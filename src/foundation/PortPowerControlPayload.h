// PortPowerControlPayload: switches the hub port of a device on or off. EVT_PORT_POWER_CONTROL.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class PortPowerControlPayload : public wxObject {
public:
    PortPowerControlPayload() = default;
    PortPowerControlPayload(uint32_t address, uint16_t connectionId, bool on);


    uint32_t address = 0;       // the device whose hub port is switched
    uint16_t connectionId = 0;  // its connection
    bool on = false;            // true: power on; false: power off
};
