// StringPayload: one text: a rendezvous address (23, 24), a custom command (63), a server serial (77)
// or the optional filter of the stop-using-all command (87).
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class StringPayload : public wxObject {
public:
    StringPayload() = default;
    explicit StringPayload(const wxString& string);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = StringPayload;
        return std::make_tuple(RecordFields::text("string", &R::string));
    }

    wxString string;  // the text
};
