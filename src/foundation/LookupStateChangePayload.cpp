#include "LookupStateChangePayload.h"

LookupStateChangePayload::LookupStateChangePayload(Transport* transport, LookupService* source,
                                                   const wxString& serverSerial)
    : transport(transport), source(source), serverSerial(serverSerial) {}

LookupStateChangePayload::LookupStateChangePayload(const LookupStateChangePayload& other) : wxObject() {
    copyIn(other);
}

LookupStateChangePayload& LookupStateChangePayload::operator=(const LookupStateChangePayload& other) {
    copyIn(other);
    return *this;
}

void LookupStateChangePayload::copyIn(const LookupStateChangePayload& other) {
    transport = other.transport;
    source = other.source;
    serverSerial = other.serverSerial;
}
