#include "HostPortPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

HostPortPayload::HostPortPayload(const wxString& host, int32_t port) : host(host), port(port) {}

void HostPortPayload::copyIn(const HostPortPayload& other) {
    host = other.host;
    port = other.port;
}

wxString HostPortPayload::toXML(int eventId) const {
    PayloadXmlWriter writer("HostPortPayload");
    writer.signedNumber("eventId", eventId);
    writer.text("host", host);
    writer.signedNumber("port", port);
    return writer.finish();
}

bool HostPortPayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    host = attributes.text("host");
    port = attributes.number<int32_t>("port");
    return true;
}
