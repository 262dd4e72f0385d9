// NexlumeAddress: tells a rendezvous address from a host name or an IP address.
//
// Threading: any thread (no state).
#pragma once

#include <wx/string.h>

class NexlumeAddress {
public:
    NexlumeAddress() = delete;

    // True for a rendezvous address: 21 to 29 characters, no ':' and no '.', exactly one '-'.
    static bool isNexlumeAddress(const wxString& text);
};
