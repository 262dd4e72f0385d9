// HostPortPayload: a manually given server (EVT_MANUAL_LOOKUP_ADD_SERVER, EVT_MANUAL_LOOKUP_REMOVE_SERVER).
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class HostPortPayload : public wxObject {
public:
    HostPortPayload() = default;
    HostPortPayload(const wxString& host, int32_t port);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = HostPortPayload;
        return std::make_tuple(RecordFields::text("host", &R::host), RecordFields::signedNumber("port", &R::port));
    }

    wxString host;     // host name or address
    int32_t port = 0;  // its port
};
