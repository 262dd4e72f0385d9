// PosixIPCServer: the command server of a running instance, on two local endpoints:
//  - a pair of named pipes (request pipe, response pipe = request path + "_response"): a request is one
//    line of UTF-8 ended by a newline or by the writer's close; the answer is UTF-8 followed by 0x01;
//  - a local stream socket "<socket dir>/socket": a request is UTF-8 ended by 0x04; the answer is UTF-8
//    and the server then closes the connection. One connection carries one request.
// Paths come from the process platform record. Pipes and socket are open to every local user (0666).
//
// Ownership: owned by the client core; start() once on the main thread, shutdown() before deletion.
// Threads: the pipe reader, the socket acceptor and one handler per socket connection (at most
// maxSocketConnections); all are owned here, woken by shutdown() and joined by it.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/EndpointNode.h"
#include "ipc/IPCServer.h"
#include "ipc/UniqueFd.h"

class CommandHost;

class PosixIPCServer : public IPCServer {
public:
    static constexpr size_t maxRequestBytes = 65534;
    static constexpr int maxSocketConnections = 16;
    static constexpr std::chrono::milliseconds requestIdle{5000};     // socket: silence before a drop
    static constexpr std::chrono::milliseconds pipeClientWait{4000};  // how long a pipe client waits

    PosixIPCServer(CommandHost* host, bool isService);
    ~PosixIPCServer() override;

    // Creates the pipes (and, if possible, the socket) and starts the threads. False, after an
    // error log, when a pipe cannot be created or an existing node at a pipe path is unsafe to use.
    bool start() override;
    // Stops every endpoint thread, answers pending requests "ERROR: shutting down", removes the pipes,
    // the socket and its directory. Returns within a few seconds at most. Safe to call more than once.
    void shutdown() override;

    void connectionThreadRoutine() override;      // pipe reader
    void afLocalConnectionThreadRoutine();        // socket acceptor
    void afSocketHandlerThreadRoutine(int socket);  // one socket connection; closes it

    // "<dir>/socket".
    static std::string socketPathFor(const std::string& socketDir);

private:
    using Clock = std::chrono::steady_clock;
    enum class PipeRead { Request, Empty, Stopped };
    struct Handler {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    bool prepareSocket();
    PipeRead readPipeRequest(int fd, std::string* request);
    void discardPipeLeftovers(int fd);
    bool responseReaderPresent();
    void discardResponseLeftovers();
    void answerPipeRequest(const std::string& answer, Clock::time_point requestEnd);
    void startHandler(int socket);
    void reapHandlers(bool all);
    void wake();

    std::string requestPath_;
    std::string responsePath_;
    std::string socketDir_;
    std::string socketPath_;
    NodeId requestNode_;
    NodeId responseNode_;
    NodeId socketDirNode_;
    NodeId socketNode_;

    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    UniqueFd firstRequestReader_;  // opened by start(), handed to the pipe reader
    // The response pipe's write end, kept open from the first answer to the end of the pipe reader: a
    // client never sees the end of one answer's writer as the end of its own (pipe reader thread only).
    UniqueFd responseWriter_;
    UniqueFd listeningSocket_;
    std::unique_ptr<std::thread> pipeReaderThread_;
    std::unique_ptr<std::thread> acceptorThread_;
    std::mutex handlersLock_;
    std::list<std::unique_ptr<Handler>> handlers_;
    bool started_ = false;
    bool stopped_ = false;
};
