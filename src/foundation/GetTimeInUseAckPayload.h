// GetTimeInUseAckPayload: how long a device has been in use, as its server reports it. EVT_GET_TIME_IN_USE_ACK.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class GetTimeInUseAckPayload : public wxObject {
public:
    GetTimeInUseAckPayload() = default;
    GetTimeInUseAckPayload(uint32_t address, uint16_t connectionId, int64_t timeInUse);


    uint32_t address = 0;       // the device asked about
    uint16_t connectionId = 0;  // its connection
    int64_t timeInUse = 0;      // seconds in use
};
