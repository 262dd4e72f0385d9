// LookupStateChangePayload: a lookup service found a server and hands over the connected transport to it.
// Event 12; usable only inside one process (it carries pointers).
// Ownership: `transport` changes hands with the event: the connection manager gives it to a new connection
// or destroys it; the sender must not use it after posting. `source` is not owned.
// Copies share the pointers (copyIn copies pointers, not what they point at).
#pragma once

#include <wx/object.h>
#include <wx/string.h>

class Transport;
class LookupService;

class LookupStateChangePayload : public wxObject {
public:
    LookupStateChangePayload() = default;
    LookupStateChangePayload(Transport* transport, LookupService* source, const wxString& serverSerial);
    LookupStateChangePayload(const LookupStateChangePayload& other);
    LookupStateChangePayload& operator=(const LookupStateChangePayload& other);
    ~LookupStateChangePayload() override = default;

    // Assigns every field of `other` (safe on itself).
    void copyIn(const LookupStateChangePayload& other);

    Transport* transport = nullptr;   // the connected transport to the server found
    LookupService* source = nullptr;  // the lookup service that found it
    wxString serverSerial;            // the serial (or label) under which the service found the server
};
