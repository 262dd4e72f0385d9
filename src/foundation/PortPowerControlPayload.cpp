#include "PortPowerControlPayload.h"

PortPowerControlPayload::PortPowerControlPayload(uint32_t address, uint16_t connectionId, bool on)
    : address(address), connectionId(connectionId), on(on) {}

PortPowerControlPayload::PortPowerControlPayload(const PortPowerControlPayload& other) : wxObject() { copyIn(other); }

PortPowerControlPayload& PortPowerControlPayload::operator=(const PortPowerControlPayload& other) {
    copyIn(other);
    return *this;
}

void PortPowerControlPayload::copyIn(const PortPowerControlPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    on = other.on;
}
