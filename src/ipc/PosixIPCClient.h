// PosixIPCClient: sends one text command to a running instance and waits for its answer, over the
// request/response pipes (default) or the local socket (after useLocalSocket(true)).
// Threading: blocks the calling thread (at most about 4 s for the answer to begin).
#pragma once

#include <wx/string.h>

class PosixIPCClient {
public:
    // True with the whole answer (its end mark removed) in `answer`; false with a description in `error`.
    static bool issueIPCCommand(const wxString& command, wxString& answer, wxString& error);
    static void useLocalSocket(bool useSocket);
};
