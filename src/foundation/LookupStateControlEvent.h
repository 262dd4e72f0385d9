// LookupStateControlEvent: start, stop or refresh the lookup service of a name (empty name: every
// service). EVT_LOOKUP_STATE_CONTROL; the lookup control router calls the service of that name, or every
// service for an empty name.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out. No locks.
#pragma once

#include <wx/object.h>
#include <wx/string.h>

class LookupStateControlEvent : public wxObject {
public:
    enum Operation : int { START = 0, STOP = 1, REFRESH = 2 };  // other values are carried and ignored

    LookupStateControlEvent() = default;
    LookupStateControlEvent(const wxString& name, Operation operation);


    wxString name;                // "Bonjour", "Bonjour SSL", "Reverse", "SSLReverse", ...; empty: every service
    Operation operation = START;  // what to do
};
