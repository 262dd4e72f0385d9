// CommandExchange: the wire part of the one-shot sender. Sends one command (UTF-8 bytes) to a running
// instance and waits for its answer, over the local socket or the request/response pipes whose paths the
// process record (ProcessPlatform) names. Uses no window toolkit, so the program's entry can send a
// command before, or without, loading the rest of the program.
//
// The socket comes first: it is a connection of this sender's own, whose node only the server's user can
// have made, so no other local user can answer in the server's place or take the answer. The pipes, open to
// every user, serve when the socket cannot be reached (a client without it, or one of another build) or has
// no place left. There, when the server's pipe key can be read (PipeKeyFile: only the server's own user and
// root can), the request is sealed and only the answer that carries its seal is taken (AnswerSeal); others
// are read past. When the server has no key (no socket directory, or its own without a key file) the request
// goes plain, as every pipe client sends it. When it has one this sender cannot read, or the socket directory
// is not the server's (another user's node, a link, a directory others may write, root's directory beside
// a server of another user: the request pipe's owner is the server's user), nothing is sent over the pipes:
// a plain answer there could be anybody's.
//
// Over the pipes, the whole exchange holds an advisory lock (flock on the server's "<socket dir>/pipes.lock"),
// so that two senders never read each other's answers from the shared response pipe. A lock held longer than
// lockWait: a plain request goes over the socket instead, a sealed one goes on without it (its answer cannot
// be mistaken). The request goes out with a line end. Pipes, socket and their directory are used only when
// they belong to this user or root, the socket directory for the pipes only when it is the server's user's.
// Failures over the socket are texts that begin "ERROR:"; a connection the server breaks before answering is
// a failure.
// Threading: stateless; blocks the calling thread: over the pipes at most about 4 s for the answer to begin
// (plus up to lockWait behind another sender, and at most socketWait in all); over the socket at most
// socketWait.
#pragma once

#include <chrono>
#include <string>

class CommandExchange {
public:
    static constexpr std::chrono::milliseconds answerWait{4000};
    static constexpr std::chrono::milliseconds lockWait{50};
    static constexpr std::chrono::milliseconds socketWait{20000};
    // The pipes' reason when no instance runs.
    static const char* const notRunning;
    // The server's answer to a connection over its socket's limits.
    static const char* const socketBusy;

    // True with the whole answer (its end mark removed) in `answer`; false with a description in `error`
    // (`answer` is then unchanged). `socketOnly` sends over the socket only; otherwise over the socket when it
    // can be reached and has a place, else over the pipes (the error, when both fail, is the pipes').
    static bool send(const std::string& command, bool socketOnly, std::string* answer, std::string* error);

    static bool viaPipes(const std::string& command, std::string* answer, std::string* error);
    static bool viaSocket(const std::string& command, std::string* answer, std::string* error);

private:
    enum class SocketResult { Answered, Unreachable, Failed };
    // Unreachable: no trustworthy socket, no connection, or the server had no place for it (nothing ran).
    static SocketResult overSocket(const std::string& command, std::string* answer, std::string* error);
};
