// OwnerCheck: the rule for commands that only root or the user this client runs as may send (deleting
// the configuration, clearing the log, forgetting saved passwords, driver commands and the like).
//
// Only the local socket tells the server who sent a request (the peer's credentials); a request from the
// named pipes has no known sender and is refused with a text that names the socket, where "Quorvane -t"
// sends such commands by itself.
// Stateless; any thread; no I/O.
#pragma once

#include <wx/string.h>

#include "ipc/RequestOrigin.h"

class OwnerCheck {
public:
    // Empty when `origin` is root or this process's user; otherwise the refusal, "ERROR: <action> ...",
    // where `action` names what the request would do ("clearing the log").
    static wxString refusal(const RequestOrigin& origin, const wxString& action);
};
