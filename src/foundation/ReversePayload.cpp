/*
 * Gives the reverse-client payload a constructor and an XML form, written and read through the
 * field list from fields().
 */
#include "ReversePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ReversePayload::ReversePayload(const wxString& serverSerial, const wxString& clientHost, int32_t clientPort)
    : serverSerial(serverSerial), clientHost(clientHost), clientPort(clientPort) {}

wxString ReversePayload::toXML(int eventId) const {
    // The element is named ReversePayload.
    return PayloadXmlWriter::lineWithEventId("ReversePayload", eventId, *this);
}

bool ReversePayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
