#include "ConnectionLatencyStatisticPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ConnectionLatencyStatisticPayload::ConnectionLatencyStatisticPayload(uint16_t connectionId, float latency,
                                                                     const wxString& connectionName)
    : connectionId(connectionId), latency(latency), connectionName(connectionName) {}

ConnectionLatencyStatisticPayload::ConnectionLatencyStatisticPayload(const ConnectionLatencyStatisticPayload& other)
    : wxObject() {
    copyIn(other);
}

ConnectionLatencyStatisticPayload& ConnectionLatencyStatisticPayload::operator=(
    const ConnectionLatencyStatisticPayload& other) {
    copyIn(other);
    return *this;
}

void ConnectionLatencyStatisticPayload::copyIn(const ConnectionLatencyStatisticPayload& other) {
    connectionId = other.connectionId;
    latency = other.latency;
    connectionName = other.connectionName;
}

wxString ConnectionLatencyStatisticPayload::toXML(int eventId) const {
    PayloadXmlWriter writer("ConnectionLatencyStatisticPayload");
    writer.unsignedNumber("connectionId", connectionId);
    writer.fixed("latency", latency);
    writer.text("connectionName", connectionName);
    return writer.finish();
}

bool ConnectionLatencyStatisticPayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    connectionId = attributes.number<uint16_t>("connectionId");
    latency = attributes.real("latency");
    connectionName = attributes.text("connectionName");
    return true;
}
