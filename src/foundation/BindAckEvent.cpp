#include "BindAckEvent.h"

BindAckEvent::BindAckEvent(uint32_t address, uint16_t connectionId, int32_t result)
    : address(address), connectionId(connectionId), result(result) {}

BindAckEvent::BindAckEvent(const BindAckEvent& other) : wxObject() { copyIn(other); }

BindAckEvent& BindAckEvent::operator=(const BindAckEvent& other) {
    copyIn(other);
    return *this;
}

void BindAckEvent::copyIn(const BindAckEvent& other) {
    address = other.address;
    connectionId = other.connectionId;
    result = other.result;
}
