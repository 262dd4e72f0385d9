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

    // A typed rendezvous address, checked before it is saved or tried: the form above, with the text before
    // the '-' a base58 id of 16 bytes and the text after it a base58 PIN of 4 bytes. False with `why` (when
    // not null) a sentence for the user otherwise.
    static bool isUsableAddress(const wxString& text, wxString* why);
};
