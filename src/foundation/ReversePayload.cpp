#include "ReversePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ReversePayload::ReversePayload(const wxString& serverSerial, const wxString& clientHost, int32_t clientPort)
    : serverSerial(serverSerial), clientHost(clientHost), clientPort(clientPort) {}

void ReversePayload::copyIn(const ReversePayload& other) {
    serverSerial = other.serverSerial;
    clientHost = other.clientHost;
    clientPort = other.clientPort;
}

wxString ReversePayload::toXML(int eventId) const {
    PayloadXmlWriter writer("ReversePayload");
    writer.signedNumber("eventId", eventId);
    writer.text("serverSerial", serverSerial);
    writer.text("clientHost", clientHost);
    writer.unsignedNumber("clientPort", static_cast<uint32_t>(clientPort));
    return writer.finish();
}

bool ReversePayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    serverSerial = attributes.text("serverSerial");
    clientHost = attributes.text("clientHost");
    clientPort = attributes.number<int32_t>("clientPort");
    return true;
}
