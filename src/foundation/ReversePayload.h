// ReversePayload: adds (75) or removes (76) a reverse client at a server.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class ReversePayload : public wxObject {
public:
    ReversePayload() = default;
    ReversePayload(const wxString& serverSerial, const wxString& clientHost, int32_t clientPort);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = ReversePayload;
        return std::make_tuple(RecordFields::text("serverSerial", &R::serverSerial),
                               RecordFields::text("clientHost", &R::clientHost),
                               RecordFields::unsignedNumber("clientPort", &R::clientPort));
    }

    wxString serverSerial;   // serial of the server whose reverse-client list changes
    wxString clientHost;     // host of the client the server is to connect to
    int32_t clientPort = 0;  // that client's port
};
