/*
 * Converts a latency record to and from its one-line XML form. Both directions hand the whole
 * record to the shared payload writer and reader, which walk the field list declared in the
 * header.
 */
#include "ConnectionLatencyStatisticPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ConnectionLatencyStatisticPayload::ConnectionLatencyStatisticPayload(uint16_t connectionId, float latency,
                                                                     const wxString& connectionName)
    : connectionId(connectionId), latency(latency), connectionName(connectionName) {}

wxString ConnectionLatencyStatisticPayload::toXML(int eventId) const {
    return PayloadXmlWriter::line("ConnectionLatencyStatisticPayload", *this);
}

bool ConnectionLatencyStatisticPayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
