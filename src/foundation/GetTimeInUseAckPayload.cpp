#include "GetTimeInUseAckPayload.h"

GetTimeInUseAckPayload::GetTimeInUseAckPayload(uint32_t address, uint16_t connectionId, int64_t timeInUse)
    : address(address), connectionId(connectionId), timeInUse(timeInUse) {}

void GetTimeInUseAckPayload::copyIn(const GetTimeInUseAckPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    timeInUse = other.timeInUse;
}
