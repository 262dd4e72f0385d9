#include "AddressConnIdStringPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

AddressConnIdStringPayload::AddressConnIdStringPayload(uint32_t address, uint16_t connectionId, const wxString& string)
    : address(address), connectionId(connectionId), string(string) {}

AddressConnIdStringPayload::AddressConnIdStringPayload(const AddressConnIdStringPayload& other) : wxObject() {
    copyIn(other);
}

AddressConnIdStringPayload& AddressConnIdStringPayload::operator=(const AddressConnIdStringPayload& other) {
    copyIn(other);
    return *this;
}

void AddressConnIdStringPayload::copyIn(const AddressConnIdStringPayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    string = other.string;
}

wxString AddressConnIdStringPayload::toXML(int eventId) const {
    PayloadXmlWriter writer("AddressConnIdStringPayload");
    writer.signedNumber("eventId", eventId);
    writer.unsignedNumber("address", address);
    writer.unsignedNumber("connectionId", connectionId);
    writer.text("string", string);
    return writer.finish();
}

bool AddressConnIdStringPayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    address = attributes.address("address");
    connectionId = attributes.number<uint16_t>("connectionId");
    string = attributes.text("string");
    return true;
}
