// HostPortPayload: a manually given server (EVT_MANUAL_LOOKUP_ADD_SERVER, EVT_MANUAL_LOOKUP_REMOVE_SERVER).
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class HostPortPayload : public wxObject {
public:
    HostPortPayload() = default;
    HostPortPayload(const wxString& host, int32_t port);
    HostPortPayload(const HostPortPayload& other) = default;
    HostPortPayload& operator=(const HostPortPayload& other) = default;
    ~HostPortPayload() override = default;

    // Assigns every field of `other` (safe on itself).
    void copyIn(const HostPortPayload& other);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    wxString host;     // host name or address
    int32_t port = 0;  // its port
};
