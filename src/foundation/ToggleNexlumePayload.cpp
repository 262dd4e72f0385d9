#include "ToggleNexlumePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ToggleNexlumePayload::ToggleNexlumePayload(const wxString& serverSerial, bool on)
    : on(on), serverSerial(serverSerial) {}

void ToggleNexlumePayload::copyIn(const ToggleNexlumePayload& other) {
    on = other.on;
    serverSerial = other.serverSerial;
}

wxString ToggleNexlumePayload::toXML(int eventId) const {
    PayloadXmlWriter writer("ToggleNexlumePayload");
    writer.signedNumber("eventId", eventId);
    writer.text("serverSerial", serverSerial);
    writer.flag("on", on);
    return writer.finish();
}

bool ToggleNexlumePayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    serverSerial = attributes.text("serverSerial");
    on = attributes.flag("on");
    return true;
}
