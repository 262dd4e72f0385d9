// HostPortText: splits a server's "host:port" text into host and port.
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
};
