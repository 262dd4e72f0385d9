// RequestDevicePasswordPayload: asks the user for a device's password. EVT_REQUEST_DEVICE_PASSWORD.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class RequestDevicePasswordPayload : public wxObject {
public:
    RequestDevicePasswordPayload() = default;
    RequestDevicePasswordPayload(uint32_t address, uint16_t connectionId, bool wrongPassword);


    uint32_t address = 0;        // the device that needs a password
    uint16_t connectionId = 0;   // its connection
    bool wrongPassword = false;  // true: the server refused a password already given; false: it only asks for one
};
