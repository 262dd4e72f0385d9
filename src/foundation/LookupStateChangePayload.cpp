/*
 * Builds and copies the lookup payload; every copy holds the same shared hand-over, and
 * takeTransport goes through it whenever one was set.
 */
#include "LookupStateChangePayload.h"

LookupStateChangePayload::LookupStateChangePayload(Transport* transport, LookupService* source,
                                                   const wxString& serverSerial)
    : transport(transport), source(source), serverSerial(serverSerial) {}

// Initialises the base afresh and copies the fields through copyIn, the same path that assignment
// uses.
LookupStateChangePayload::LookupStateChangePayload(const LookupStateChangePayload& other) : wxObject() {
    copyIn(other);
}

LookupStateChangePayload& LookupStateChangePayload::operator=(const LookupStateChangePayload& other) {
    copyIn(other);
    return *this;
}

void LookupStateChangePayload::copyIn(const LookupStateChangePayload& other) {
    transport = other.transport;
    handOver_ = other.handOver_;
    source = other.source;
    labelIsSerial = other.labelIsSerial;
    serverSerial = other.serverSerial;
}

void LookupStateChangePayload::handOver(Transport* handedOver, void (*destroy)(Transport*)) {
    transport = handedOver;
    handOver_ = std::make_shared<HandOver>(handedOver, destroy);
}

Transport* LookupStateChangePayload::takeTransport() {
    // Without a hand-over, this returns the plain pointer as the constructor stored it.
    if (!handOver_) return transport;
    return handOver_->take();
}
