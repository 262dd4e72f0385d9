// BindAckEvent: the server's answer to a use request, mapped to the client's result code. EVT_BIND_ACK.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class BindAckEvent : public wxObject {
public:
    BindAckEvent() = default;
    BindAckEvent(uint32_t address, uint16_t connectionId, int32_t result);


    uint32_t address = 0;       // the device of the answered use request
    uint16_t connectionId = 0;  // its connection
    int32_t result = 0;         // 0 success, 1 error, 4 not authorised, 6 password required, 7 wrong password
};
