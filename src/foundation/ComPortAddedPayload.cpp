#include "ComPortAddedPayload.h"

ComPortAddedPayload::ComPortAddedPayload(const wxString& portName, uint16_t deviceRef)
    : portName(portName), deviceRef(deviceRef) {}

