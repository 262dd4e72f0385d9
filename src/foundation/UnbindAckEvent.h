// UnbindAckEvent: the server's answer to a stop-using request, or its notice that it took the device away.
// EVT_UNBIND_ACK. A value record: the sender fills it, the event carries a copy, each receiver copies it out. No
// locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class UnbindAckEvent : public wxObject {
public:
    UnbindAckEvent() = default;
    UnbindAckEvent(uint32_t address, uint16_t connectionId, int32_t result);


    uint32_t address = 0;       // the device
    uint16_t connectionId = 0;  // its connection
    int32_t result = 0;         // the server's answer code; 2: the server took the device away from this client
};
