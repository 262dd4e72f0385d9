#include "ComPortAddedPayload.h"

ComPortAddedPayload::ComPortAddedPayload(const wxString& portName, uint16_t deviceRef)
    : portName(portName), deviceRef(deviceRef) {}

void ComPortAddedPayload::copyIn(const ComPortAddedPayload& other) {
    portName = other.portName;
    deviceRef = other.deviceRef;
}
