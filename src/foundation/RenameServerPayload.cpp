/*
 * Gives the rename payload a constructor and an XML form, one element line written and read
 * through the field list from fields().
 */
#include "RenameServerPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

RenameServerPayload::RenameServerPayload(const wxString& serverSerial, const wxString& serverName)
    : serverSerial(serverSerial), serverName(serverName) {}

wxString RenameServerPayload::toXML(int eventId) const {
    // The element is named RenameServerPayload.
    return PayloadXmlWriter::lineWithEventId("RenameServerPayload", eventId, *this);
}

bool RenameServerPayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
