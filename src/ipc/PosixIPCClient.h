// PosixIPCClient: sends one text command to a running instance and waits for its answer: over the local
// socket when it can be reached and has a place, else over the request/response pipes (sealed when this
// process can read the client's pipe key), or over the socket only (after useLocalSocket(true)); the exchange
// itself is CommandExchange's (sealing, locking, owner checks, time-outs).
// Commands that only root or the client's own user may send, and commands that carry a password, always
// go over the socket (ProtectedCommands).
// Threading: blocks the calling thread (see CommandExchange for the bounds).
#pragma once

#include <wx/string.h>

class PosixIPCClient {
public:
    // True with the whole answer (its end mark removed) in `answer`; false with a description in
    // `error` (`answer` is then unchanged).
    static bool issueIPCCommand(const wxString& command, wxString& answer, wxString& error);
    // Picks the endpoint of every later call of this process: the local socket (true) or the pipes.
    static void useLocalSocket(bool useSocket);
};
