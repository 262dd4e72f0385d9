// ProtectedCommands: which command-interface requests only root or the client's own user may send, and
// which ones the one-shot sender must carry over the local socket.
//
// Protected (besides the configuration keys of ConfigKeyGuard and the hook texts of custom events, which
// their handlers check): "DELETE_CONFIG_ON_EXIT", "CLEAR LOG" and an "EVT" that forgets saved device
// passwords (EVT_LOCAL_SAVE_DEVICE_PASSWORD with an empty password). Requests that carry a password travel over the
// socket too, so that no password crosses the shared pipes. Stateless; any thread; no I/O.
#pragma once

#include <wx/string.h>

#include "ipc/IPCRequest.h"

class ProtectedCommands {
public:
    // What `request` would do that needs root or the client's own user ("clearing the log"); empty when
    // anyone may send it.
    static wxString protectedAction(const IPCRequest& request);
    // The refusal for `request` from its origin (OwnerCheck), or empty when it may run.
    static wxString check(const IPCRequest& request);
    // True when "-t" must send `command` over the local socket: it is protected (here, or by ConfigKeyGuard:
    // configuration keys, hook changes, driver commands), it carries a password, or it holds a line end
    // (which ends a pipe request).
    static bool needsSocket(const wxString& command);
    // True when `request` carries a password ("USE,<address>,<password>", "EVT" with EVT_SET_DEVICE_PASSWORD or
    // EVT_LOCAL_SAVE_DEVICE_PASSWORD).
    static bool carriesPassword(const IPCRequest& request);
};
