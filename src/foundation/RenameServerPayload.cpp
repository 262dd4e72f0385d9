#include "RenameServerPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

RenameServerPayload::RenameServerPayload(const wxString& serverSerial, const wxString& serverName)
    : serverSerial(serverSerial), serverName(serverName) {}

void RenameServerPayload::copyIn(const RenameServerPayload& other) {
    serverSerial = other.serverSerial;
    serverName = other.serverName;
}

wxString RenameServerPayload::toXML(int eventId) const {
    PayloadXmlWriter writer("RenameServerPayload");
    writer.signedNumber("eventId", eventId);
    writer.text("serverSerial", serverSerial);
    writer.text("serverName", serverName);
    return writer.finish();
}

bool RenameServerPayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    serverSerial = attributes.text("serverSerial");
    serverName = attributes.text("serverName");
    return true;
}
