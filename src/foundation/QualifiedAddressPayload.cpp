/*
 * XML form of the payload, through the shared writer and reader driven by the fields() table.
 */
#include "QualifiedAddressPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

QualifiedAddressPayload::QualifiedAddressPayload(uint32_t address, uint16_t connectionId)
    : address(address), connectionId(connectionId) {}

wxString QualifiedAddressPayload::toXML(int eventId) const {
    // The element name written here is not checked on load, because fill() reads the first element
    // whatever its name.
    return PayloadXmlWriter::lineWithEventId("QualifiedAddressPayload", eventId, *this);
}

bool QualifiedAddressPayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
