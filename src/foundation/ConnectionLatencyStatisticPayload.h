// ConnectionLatencyStatisticPayload: one measured ping time of a connection. EVT_CONNECTION_LATENCY_STATISTIC.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class ConnectionLatencyStatisticPayload : public wxObject {
public:
    ConnectionLatencyStatisticPayload() = default;
    ConnectionLatencyStatisticPayload(uint16_t connectionId, float latency, const wxString& connectionName);

    // The record as one XML element line ending in a line feed; `eventId` is not written for this class.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = ConnectionLatencyStatisticPayload;
        return std::make_tuple(RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::fixed("latency", &R::latency),
                               RecordFields::text("connectionName", &R::connectionName));
    }

    uint16_t connectionId = 0;  // the connection measured
    float latency = 0.0f;       // milliseconds from sending the ping to receiving its acknowledgement
    wxString connectionName;    // the server's name as the connection knows it
};
