// PosixIPCServer: the command server of a running instance, on two local endpoints:
//  - a pair of named pipes (request pipe, response pipe = request path + "_response"): a request is one
//    line of UTF-8 ended by a newline or by the writers' close, within pipeRequestDeadline of its first
//    byte (else it is discarded whole); the answer is UTF-8 followed by 0x01;
//  - a local stream socket "<socket dir>/socket": a request is UTF-8 ended by 0x04; the answer is UTF-8
//    and the server then closes the connection. One connection carries one request.
// Paths come from the process platform record. Pipes and socket are open to every local user (0666).
// A pipe request may be sealed (AnswerSeal): its answer then carries the seal that ties it to the request,
// under the key this server writes to "<socket dir>/pipes.key" for its own user only (PipeKeyFile).
// Root and the client's own user have socket places of their own (reservedSocketConnections) that other
// users' connections never take; the others share maxSocketConnections, at most maxSocketConnectionsPerUser
// each. Log lines caused by other users' requests are limited to about one a second (IPCServer::mayLog).
//
// The endpoints are parts of their own (PipeEndpoint, SocketEndpoint); this server holds what they share:
// the request hand-off to the main thread (IPCServer), the limits here, the socket directory with the pipe
// key and the pipe senders' lock, and the wake pipe that stops them.
//
// Ownership: owned by the client core; start() once on the main thread, shutdown() before deletion.
// Threads: those of the endpoints (`ipc-pipe`; `ipc-accept` and one `ipc-conn` per socket connection, at
// most maxSocketConnections + reservedSocketConnections); shutdown() wakes them all and has each endpoint
// join its own.
#pragma once

#include <chrono>
#include <string>

#include "entry/AnswerSeal.h"
#include "entry/EndpointNode.h"
#include "entry/UniqueFd.h"
#include "ipc/IPCServer.h"
#include "ipc/PipeEndpoint.h"
#include "ipc/SocketEndpoint.h"

class CommandHost;

class PosixIPCServer : public IPCServer {
public:
    static constexpr size_t maxRequestBytes = 65534;
    static constexpr int maxSocketConnections = 32;        // other users' connections, in all
    static constexpr int maxSocketConnectionsPerUser = 8;  // so one user cannot shut the others out
    static constexpr int reservedSocketConnections = 16;   // root's and the client's own user's, apart
    static constexpr std::chrono::milliseconds requestIdle{5000};     // socket: silence before a drop
    static constexpr std::chrono::milliseconds pipeClientWait{4000};  // how long a pipe client waits
    static constexpr std::chrono::milliseconds pipeRequestDeadline{2000};  // from a pipe request's first byte
    static constexpr std::chrono::milliseconds pipeSenderPause{250};  // longest pause inside one long request
    static constexpr std::chrono::milliseconds stopGrace{500};  // writing a last answer at shutdown

    PosixIPCServer(CommandHost* host, bool isService);
    ~PosixIPCServer() override;

    // Creates the socket directory (with the pipe key and the senders' lock), the socket and the pipes, and
    // starts the threads. A node of another user (or a link, or another kind of file) at an endpoint path is
    // replaced where this process may remove it. Where it may not: at the socket directory, nothing is made
    // and start() fails with refusal() set (the client must not run with a channel another user holds); at
    // a pipe, the pipes are left out (logged) and the socket runs. False, after an error log, also when
    // neither endpoint can be made.
    bool start() override;
    // Why start() made no endpoint because another user holds the socket directory (naming the path, the
    // node and its owner); empty otherwise.
    const wxString& refusal() const { return refusal_; }
    // Stops every endpoint thread, answers pending requests "ERROR: shutting down", removes the pipes,
    // the socket and its directory. Returns within a few seconds at most. Safe to call more than once.
    void shutdown() override;

    // "<dir>/socket".
    static std::string socketPathFor(const std::string& socketDir);
    // "<dir>/pipes.lock": the lock pipe senders hold for one exchange, made by the server in its own
    // socket directory (so no other user can make it first) and removed at exit.
    static std::string pipeLockPathFor(const std::string& socketDir);

private:
    // The socket directory with the pipe senders' lock and the pipe key; false when there is none (refusal_
    // is set when another user holds it).
    bool prepareSocketDirectory();
    // A fresh pipe key in the socket directory; without one, pipe answers go unsealed (logged).
    void preparePipeKey();
    // Removes every node this server made (those still the ones it made).
    void removeNodes();
    void wake();

    std::string socketDir_;
    NodeId socketDirNode_;
    NodeId lockNode_;
    NodeId keyNode_;
    AnswerSeal::Key pipeKey_{};
    bool havePipeKey_ = false;  // set by start(), before the pipe reader starts
    wxString refusal_;          // set by start()

    UniqueFd wakeRead_;   // readable once shutdown() began: every endpoint thread waits on it too
    UniqueFd wakeWrite_;
    PipeEndpoint pipes_;
    SocketEndpoint socket_;
    bool started_ = false;
    bool stopped_ = false;
};
