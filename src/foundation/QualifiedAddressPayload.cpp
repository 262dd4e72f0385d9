#include "QualifiedAddressPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

QualifiedAddressPayload::QualifiedAddressPayload(uint32_t address, uint16_t connectionId)
    : address(address), connectionId(connectionId) {}

void QualifiedAddressPayload::copyIn(const QualifiedAddressPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
}

wxString QualifiedAddressPayload::toXML(int eventId) const {
    PayloadXmlWriter writer("QualifiedAddressPayload");
    writer.signedNumber("eventId", eventId);
    writer.unsignedNumber("address", address);
    writer.unsignedNumber("connectionId", connectionId);
    return writer.finish();
}

bool QualifiedAddressPayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    address = attributes.address("address");
    connectionId = attributes.number<uint16_t>("connectionId");
    return true;
}
