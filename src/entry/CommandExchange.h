// CommandExchange: the wire part of the one-shot sender. Sends one command (UTF-8 bytes) to a running
// instance and waits for its answer, over the request/response pipes or the local socket whose paths the
// process record (ProcessPlatform) names. Uses no window toolkit, so the program's entry can send a
// command before, or without, loading the rest of the program.
//
// Over the pipes, the whole exchange holds an advisory lock (flock on the server's "<socket dir>/pipes.lock"),
// so that two senders never read each other's answers from the shared response pipe; a lock held longer
// than lockWait sends the command over the socket instead (a quick exchange takes a few milliseconds; a
// lock held longer is mostly a "USE" waiting up to 3 s for its device, and the socket serves every
// sender on its own connection, so nobody queues behind it). The request goes out with a line end. Pipes,
// socket and their directory are used only when they belong to this user or root. Failures over the socket
// are texts that begin "ERROR:"; a connection the server breaks before answering is a failure.
// Threading: stateless; blocks the calling thread: over the pipes at most about 4 s for the answer to begin
// (plus up to lockWait behind another sender); over the socket at most socketWait.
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

    // True with the whole answer (its end mark removed) in `answer`; false with a description in `error`
    // (`answer` is then unchanged). `overSocket` sends over the socket only; otherwise over the pipes,
    // and over the socket when there are no pipes a sender can trust (a client that could not make them
    // runs with the socket only) and the socket answers.
    static bool send(const std::string& command, bool overSocket, std::string* answer, std::string* error);

    static bool viaPipes(const std::string& command, std::string* answer, std::string* error);
    static bool viaSocket(const std::string& command, std::string* answer, std::string* error);
};
