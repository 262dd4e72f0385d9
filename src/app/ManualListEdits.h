// ManualListEdits: the command interface's edits of the manual server list and the rendezvous addresses,
// made through the connection manager's lookup service whose entries they are; while there is no manager
// (before the start, after the exit) the defaults of CommandHost, which post the services' events.
//
// Ownership: reads the holder of the connection manager (not owned; outlives this object).
// Threading: main thread.
#pragma once

#include <memory>

#include <wx/string.h>

class ConnectionManager;

class ManualListEdits {
public:
    explicit ManualListEdits(const std::unique_ptr<ConnectionManager>& manager) : manager(manager) {}

    bool addServer(const wxString& host, int port);
    bool removeServer(const wxString& host, int port);
    bool addRendezvousAddress(const wxString& address);
    bool removeRendezvousAddress(const wxString& address);

private:
    const std::unique_ptr<ConnectionManager>& manager;
};
