// SerializedEvent: turns the argument of the "EVT" command (one payload record as XML, as the service
// front end writes it with toXML(eventId)) back into a bus event.
//
// Only the events that the front end forwards are accepted, each only with its own payload class (the
// root element's name must be the class that the event table names for the id). Anything else is
// refused, so a receiver is never handed a payload of another class or an event it does not expect from
// outside. No I/O; any thread.
#pragma once

#include <memory>

#include <wx/event.h>
#include <wx/string.h>

class SerializedEvent {
public:
    static const char* const xmlLoadFailed;  // "ERROR:XML load failed"

    // The event to queue, or null with the refusal text in `error`.
    static std::unique_ptr<wxThreadEvent> parse(const wxString& xml, wxString* error);
    // True when "EVT" accepts `eventId` carried by a root element named `className`.
    static bool accepts(int eventId, const char* className);
};
