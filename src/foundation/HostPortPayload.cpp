/*
 * Writes the record through the shared XML writer and fills it back through the shared reader,
 * both driven by the field list in fields().
 */
#include "HostPortPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

HostPortPayload::HostPortPayload(const wxString& host, int32_t port) : host(host), port(port) {}

wxString HostPortPayload::toXML(int eventId) const {
    return PayloadXmlWriter::lineWithEventId("HostPortPayload", eventId, *this);
}

bool HostPortPayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
