/*
 * The toggle record's XML form: both directions pass the whole record to the shared payload writer
 * and reader, and toXML names the element ToggleNexlumePayload and adds the event id.
 */
#include "ToggleNexlumePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ToggleNexlumePayload::ToggleNexlumePayload(const wxString& serverSerial, bool on)
    : on(on), serverSerial(serverSerial) {}

wxString ToggleNexlumePayload::toXML(int eventId) const {
    return PayloadXmlWriter::lineWithEventId("ToggleNexlumePayload", eventId, *this);
}

bool ToggleNexlumePayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
