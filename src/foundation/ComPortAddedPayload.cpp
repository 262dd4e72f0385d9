#include "ComPortAddedPayload.h"

ComPortAddedPayload::ComPortAddedPayload(const wxString& portName, uint16_t deviceRef)
    : portName(portName), deviceRef(deviceRef) {}

ComPortAddedPayload::ComPortAddedPayload(const ComPortAddedPayload& other) : wxObject() { copyIn(other); }

ComPortAddedPayload& ComPortAddedPayload::operator=(const ComPortAddedPayload& other) {
    copyIn(other);
    return *this;
}

void ComPortAddedPayload::copyIn(const ComPortAddedPayload& other) {
    portName = other.portName;
    deviceRef = other.deviceRef;
}
