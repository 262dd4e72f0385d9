/*
 * Copies the three reported values into the record's fields.
 */
#include "GetTimeInUseAckPayload.h"

GetTimeInUseAckPayload::GetTimeInUseAckPayload(uint32_t address, uint16_t connectionId, int64_t timeInUse)
    : address(address), connectionId(connectionId), timeInUse(timeInUse) {}

