#include "RequestDevicePasswordPayload.h"

RequestDevicePasswordPayload::RequestDevicePasswordPayload(uint32_t address, uint16_t connectionId, bool wrongPassword)
    : address(address), connectionId(connectionId), wrongPassword(wrongPassword) {}

RequestDevicePasswordPayload::RequestDevicePasswordPayload(const RequestDevicePasswordPayload& other) : wxObject() {
    copyIn(other);
}

RequestDevicePasswordPayload& RequestDevicePasswordPayload::operator=(const RequestDevicePasswordPayload& other) {
    copyIn(other);
    return *this;
}

void RequestDevicePasswordPayload::copyIn(const RequestDevicePasswordPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    wrongPassword = other.wrongPassword;
}
