/*
 * Builds the password request from the device address, connection and refusal flag.
 */
#include "RequestDevicePasswordPayload.h"

RequestDevicePasswordPayload::RequestDevicePasswordPayload(uint32_t address, uint16_t connectionId, bool wrongPassword)
    : address(address), connectionId(connectionId), wrongPassword(wrongPassword) {}

