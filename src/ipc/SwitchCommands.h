// SwitchCommands: the commands that switch the client: auto-find, auto-use of everything and its clearing,
// the plain and TLS reverse listeners (toggle, on, off), and the window, log and exit requests.
//
// Ownership: owned by the IPCServer (see CommandGroup). Threading: main thread only.
#pragma once

#include <memory>

#include <wx/string.h>

#include "ipc/CommandTable.h"

class SwitchCommands : public CommandGroup {
public:
    using CommandGroup::CommandGroup;
    void addTo(CommandTable& table) override;

private:
    QV_COMMAND_HANDLER(toggleAutoFind);
    QV_COMMAND_HANDLER(toggleAutoUseAll);
    QV_COMMAND_HANDLER(autoUseClearAll);
    QV_COMMAND_HANDLER(toggleReverse);
    QV_COMMAND_HANDLER(reverseOn);
    QV_COMMAND_HANDLER(reverseOff);
    QV_COMMAND_HANDLER(toggleSSLReverse);
    QV_COMMAND_HANDLER(sslReverseOn);
    QV_COMMAND_HANDLER(sslReverseOff);
    QV_COMMAND_HANDLER(show);
    QV_COMMAND_HANDLER(clearLog);
    QV_COMMAND_HANDLER(exit);
    // "REVERSE"/"SSLREVERSE" with mode "", "ON" or "OFF": posts the toggle when the switch must change.
    template <int Id>
    wxString toggleLookup(const char* key, const wxString& mode);
};
