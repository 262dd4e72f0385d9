#include "GetTimeInUseAckPayload.h"

GetTimeInUseAckPayload::GetTimeInUseAckPayload(uint32_t address, uint16_t connectionId, int64_t timeInUse)
    : address(address), connectionId(connectionId), timeInUse(timeInUse) {}

GetTimeInUseAckPayload::GetTimeInUseAckPayload(const GetTimeInUseAckPayload& other) : wxObject() { copyIn(other); }

GetTimeInUseAckPayload& GetTimeInUseAckPayload::operator=(const GetTimeInUseAckPayload& other) {
    copyIn(other);
    return *this;
}

void GetTimeInUseAckPayload::copyIn(const GetTimeInUseAckPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    timeInUse = other.timeInUse;
}
