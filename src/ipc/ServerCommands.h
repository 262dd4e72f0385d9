// ServerCommands: the commands about servers and the server lists: server information and renaming, a
// server's auto-use rule, stopping every device of the servers, the manual server list (host and port, or
// rendezvous address) and a server's reverse clients (the list waits for the server's answer).
//
// Ownership: owned by the IPCServer (see CommandGroup). Threading: main thread only.
#pragma once

#include <memory>

#include <wx/string.h>

#include "ipc/CommandTable.h"

class ServerCommands : public CommandGroup {
public:
    using CommandGroup::CommandGroup;
    void addTo(CommandTable& table) override;

private:
    QV_COMMAND_HANDLER(info);
    QV_COMMAND_HANDLER(rename);
    QV_COMMAND_HANDLER(autoUseHub);
    QV_COMMAND_HANDLER(stopUsingAll);
    QV_COMMAND_HANDLER(stopUsingAllLocal);
    QV_COMMAND_HANDLER(manualHubAdd);
    QV_COMMAND_HANDLER(manualHubRemove);
    QV_COMMAND_HANDLER(manualHubRemoveAll);
    QV_COMMAND_HANDLER(manualHubList);
    QV_COMMAND_HANDLER(addReverse);
    QV_COMMAND_HANDLER(removeReverse);
    QV_COMMAND_HANDLER(listReverse);
    template <int Id>
    wxString postReverseClient(const IPCRequest& request);
    // The manual list commands: an add or removal through the host (removals also posted, for the
    // connection manager). False / notSaved when the changed list could not be saved.
    wxString changeManualHub(const IPCRequest& request, bool add);
    bool changeManualServer(const wxString& host, int port, bool add);
    bool changeRendezvousAddress(const wxString& address, bool add);
};
