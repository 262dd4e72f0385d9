/*
 * Builds the payload and moves it to and from its one-line XML form through the generic writer and
 * reader, which walk the fields() list.
 */
#include "AddressConnIdStringPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

AddressConnIdStringPayload::AddressConnIdStringPayload(uint32_t address, uint16_t connectionId, const wxString& string)
    : address(address), connectionId(connectionId), string(string) {}

wxString AddressConnIdStringPayload::toXML(int eventId) const {
    return PayloadXmlWriter::lineWithEventId("AddressConnIdStringPayload", eventId, *this);
}

bool AddressConnIdStringPayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
