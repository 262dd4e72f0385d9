// HostPortText: splits a server's "host:port" text into host and port, and checks a typed one.
//
// Threading: any thread (no state).
#pragma once

#include <wx/string.h>

class HostPortText {
public:
    HostPortText() = delete;

    // Splits "host:port", "[v6]:port", "host" or a bare IPv6 address. Always writes host and port;
    // port is `defaultPort` when the text names none. Never fails: the port is read like atoi (0 for
    // no digits) and is NOT range-checked; callers that open sockets must refuse ports outside 1-65535.
    static void parseHostPort(const wxString& input, wxString& host, int& port, int defaultPort);

    // A typed entry, checked before anything is sent, saved or resolved: split as parseHostPort splits it,
    // then the host must be an IPv4 address, an IPv6 address (bare, or in brackets) or a host name, and a
    // port, when one is named, 1 to 65535 in digits only. On success writes host (as parseHostPort gives
    // it) and port and returns true; else returns false, writes neither, and `why` (when not null) gets a
    // sentence for the user that says what is wrong.
    static bool parseEntry(const wxString& input, wxString& host, int& port, int defaultPort, wxString* why);

    // An IPv4 address in dotted decimal, an IPv6 address (in brackets or not, a zone such as "%en0"
    // allowed), or a host name: dot-separated labels of 1 to 63 letters, digits, '-' or '_', no label
    // beginning or ending with '-', at most 253 characters, one final dot allowed; a name whose last label
    // is all digits must be a whole IPv4 address.
    static bool isHostText(const wxString& host);
};
