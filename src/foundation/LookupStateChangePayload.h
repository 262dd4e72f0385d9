// LookupStateChangePayload: a lookup service found a server and hands over the connected transport to it.
// EVT_LOOKUP_STATE_CHANGE; usable only inside one process (it carries pointers).
// Ownership: `transport` is a move-only hand-over (link/TransportHandOver.h) that every copy of the event
// shares: the receiver takes the transport out of it and gives it to a new connection or destroys it; when
// nobody takes it, the last copy destroys it. `source` is not owned.
#pragma once

#include <memory>

#include <wx/object.h>
#include <wx/string.h>

class TransportHandOver;
class LookupService;

class LookupStateChangePayload : public wxObject {
public:
    LookupStateChangePayload() = default;
    LookupStateChangePayload(std::shared_ptr<TransportHandOver> transport, LookupService* source,
                             const wxString& serverSerial)
        : transport(std::move(transport)), source(source), serverSerial(serverSerial) {}

    std::shared_ptr<TransportHandOver> transport;  // the connected transport to the server found
    LookupService* source = nullptr;               // the lookup service that found it
    wxString serverSerial;                         // the serial (or label) under which the service found the server
    bool labelIsSerial = true;                     // the label is a serial the server announced, not its address
};
