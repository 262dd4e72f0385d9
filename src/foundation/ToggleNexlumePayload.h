// ToggleNexlumePayload: switches a server's rendezvous feature on or off. EVT_TOGGLE_NEXLUME.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class ToggleNexlumePayload : public wxObject {
public:
    ToggleNexlumePayload() = default;
    ToggleNexlumePayload(const wxString& serverSerial, bool on);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = ToggleNexlumePayload;
        return std::make_tuple(RecordFields::text("serverSerial", &R::serverSerial), RecordFields::flag("on", &R::on));
    }

    bool on = false;        // true: switch on; false: off
    wxString serverSerial;  // serial of the server
};
