/*
 * Builds a one-text record and converts it to and from one XML line through the shared payload
 * writer and reader.
 */
#include "StringPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

StringPayload::StringPayload(const wxString& string) : string(string) {}

wxString StringPayload::toXML(int eventId) const {
    return PayloadXmlWriter::lineWithEventId("StringPayload", eventId, *this);
}

bool StringPayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
