#include "UnbindAckEvent.h"

UnbindAckEvent::UnbindAckEvent(uint32_t address, uint16_t connectionId, int32_t result)
    : address(address), connectionId(connectionId), result(result) {}

void UnbindAckEvent::copyIn(const UnbindAckEvent& other) {
    address = other.address;
    connectionId = other.connectionId;
    result = other.result;
}
