/*
 * Constructor of the unbind answer record; it stores its three values as given.
 */
#include "UnbindAckEvent.h"

UnbindAckEvent::UnbindAckEvent(uint32_t address, uint16_t connectionId, int32_t result)
    : address(address), connectionId(connectionId), result(result) {}

