#include "PortPowerControlPayload.h"

PortPowerControlPayload::PortPowerControlPayload(uint32_t address, uint16_t connectionId, bool on)
    : address(address), connectionId(connectionId), on(on) {}

void PortPowerControlPayload::copyIn(const PortPowerControlPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    on = other.on;
}
