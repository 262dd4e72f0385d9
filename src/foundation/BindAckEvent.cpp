/*
 * Holds only the constructor, which copies its three arguments into the fields.
 */
#include "BindAckEvent.h"

BindAckEvent::BindAckEvent(uint32_t address, uint16_t connectionId, int32_t result)
    : address(address), connectionId(connectionId), result(result) {}

