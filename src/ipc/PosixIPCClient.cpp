#include "ipc/PosixIPCClient.h"

// Placeholder until the pipe and socket transport lands: no instance is ever found.
bool PosixIPCClient::issueIPCCommand(const wxString&, wxString&, wxString& error) {
    error = "An existing client is not running. Start the client first so it can be connected to";
    return false;
}

void PosixIPCClient::useLocalSocket(bool) {}
