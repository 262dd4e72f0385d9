// ServerSetupFailurePayload: a server link this side could not set up (the certificates its TLS needs cannot
// be used), with the reason in words. EVT_SERVER_SETUP_FAILED, posted by the link at each attempt that fails
// so; the main window shows the server with the reason until a link to it comes up or the entry goes.
// A value record: the sender fills it, the event carries a copy. No locks.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class ServerSetupFailurePayload : public wxObject {
public:
    ServerSetupFailurePayload() = default;
    ServerSetupFailurePayload(const wxString& host, int32_t port, const wxString& reason)
        : host(host), port(port), reason(reason) {}

    wxString host;     // the host text the link was to connect to (an IPv6 address in brackets)
    int32_t port = 0;  // its port
    wxString reason;   // why the link could not be set up, one line
};
