/*
 * Builds the refusal text for owner-only commands, pointing unidentified senders to the local
 * socket.
 */
#include "ipc/OwnerCheck.h"

#include "entry/ProcessPlatform.h"
#include "ipc/PosixIPCServer.h"

wxString OwnerCheck::refusal(const RequestOrigin& origin, const wxString& action) {
    // An empty result means the request may proceed.
    if (origin.trusted()) return wxString();
    if (origin.peerKnown) return wxString::Format("ERROR: %s needs root or the client's own user", action);
    // The sender is unknown here, so the text names the socket path where its credentials can be
    // checked.
    return wxString::Format("ERROR: %s needs root or the client's own user: send it over the local socket %s "
                            "(\"Quorvane -t\" does)",
                            action, PosixIPCServer::socketPathFor(platform.socketDirPath));
}
