/*
 * Builds the power-switch payload from its three fields.
 */
#include "PortPowerControlPayload.h"

PortPowerControlPayload::PortPowerControlPayload(uint32_t address, uint16_t connectionId, bool on)
    : address(address), connectionId(connectionId), on(on) {}

