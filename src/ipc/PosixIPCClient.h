// PosixIPCClient: sends one text command to a running instance and waits for its answer, over the
// request/response pipes (default) or the local socket (after useLocalSocket(true)).
//
// Over the pipes, the whole exchange holds an advisory lock (flock on the server's "<socket dir>/pipes.lock"),
// so that two senders never read each other's answers from the shared response pipe; a lock held longer
// than lockWait sends the command over the socket instead. The request goes out with a line end.
// Commands that only root or the client's own user may send, and commands that carry a password, always
// go over the socket (ProtectedCommands). Failures over the socket are texts that begin "ERROR:"; a
// connection the server breaks before answering is a failure.
// Threading: blocks the calling thread: over the pipes at most about 4 s for the answer to begin (plus
// up to lockWait behind another sender); over the socket at most socketWait.
#pragma once

#include <chrono>

#include <wx/string.h>

class PosixIPCClient {
public:
    static constexpr std::chrono::milliseconds answerWait{4000};
    static constexpr std::chrono::milliseconds lockWait{2000};
    static constexpr std::chrono::milliseconds socketWait{20000};

    // True with the whole answer (its end mark removed) in `answer`; false with a description in
    // `error` (`answer` is then unchanged).
    static bool issueIPCCommand(const wxString& command, wxString& answer, wxString& error);
    // Picks the endpoint of every later call of this process: the local socket (true) or the pipes.
    static void useLocalSocket(bool useSocket);

    static bool issueIPCCommandViaPipes(const wxString& command, wxString& answer, wxString& error);
    static bool issueIPCCommandViaAF_UNIX(const wxString& command, wxString& answer, wxString& error);
};
