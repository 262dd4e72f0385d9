// SocketEndpoint: the local stream socket of the command server, "<socket dir>/socket", open to every local
// user (mode 0666). A request is UTF-8 ended by 0x04, at most Limits::maxRequestBytes; the answer is UTF-8
// and the connection is then closed, so one connection carries one request. A connection that sends no
// complete request within Limits::requestIdle of silence is closed.
// Root and the client's own user have places of their own (Limits::reservedConnections) that other users'
// connections never take; the others share Limits::maxConnections, at most Limits::maxConnectionsPerUser
// each. A connection beyond them gets CommandExchange::socketBusy and is closed.
//
// Ownership: a member of PosixIPCServer, which makes the socket directory and gives it its limits, the server
// that answers its requests (not owned) and the wake descriptor (not owned) that turns readable when the
// server stops.
// Threading: prepare(), start(), stop() and removeNodes() on the owner's thread (the main thread). start()
// runs the acceptor, `ipc-accept`, which starts one `ipc-conn` thread per connection (at most
// maxConnections + reservedConnections at once), each reading one request, having the server answer it
// and writing the answer. The acceptor joins the handlers that have ended at each new connection; stop()
// joins the acceptor and every handler once the server is stopping and the wake descriptor is readable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "entry/EndpointNode.h"
#include "entry/UniqueFd.h"
#include "ipc/RequestOrigin.h"

class IPCServer;

class SocketEndpoint {
public:
    struct Limits {
        size_t maxRequestBytes;             // a longer request closes its connection
        int maxConnections;                 // other users' connections, in all
        int maxConnectionsPerUser;          // so one user cannot shut the others out
        int reservedConnections;            // root's and the client's own user's, apart
        std::chrono::milliseconds requestIdle;  // silence before a drop
        std::chrono::milliseconds stopGrace;    // writing a last answer once the server stops
    };

    SocketEndpoint(IPCServer& server, std::string socketPath, const Limits& limits);
    ~SocketEndpoint();
    SocketEndpoint(const SocketEndpoint&) = delete;
    SocketEndpoint& operator=(const SocketEndpoint&) = delete;

    // Binds and listens on the socket path (in a socket directory the server made; what is left at the path
    // is removed where it is no longer in use). False, after an error log, when there can be no socket.
    bool prepare();
    // Starts the acceptor (after a true prepare()); `wakeFd` turns readable when the server stops.
    void start(int wakeFd);
    // Joins the acceptor and every connection's handler. Call once the server is stopping and the wake
    // descriptor is readable; returns within a few seconds then. Safe to call more than once.
    void stop();
    // Removes the socket (if it is still the one prepare() made).
    void removeNodes();

private:
    using Clock = std::chrono::steady_clock;
    struct Handler {
        std::thread thread;
        std::atomic<bool> finished{false};
        RequestOrigin origin;  // the connection's peer
    };

    void acceptConnections();  // the acceptor's body
    // Starts a handler for `socket` (taking it over), or refuses the connection over the limits.
    void startHandler(int socket);
    // Joins the handlers that have ended, or all of them.
    void reapHandlers(bool all);
    // A handler's body: one request on `socket`, answered; closes it.
    void serveConnection(int socket, const RequestOrigin& origin);

    IPCServer& server_;
    const std::string socketPath_;
    const Limits limits_;
    NodeId socketNode_;
    int wakeFd_ = -1;  // set by start()
    UniqueFd listeningSocket_;
    std::thread acceptor_;
    std::mutex handlersLock_;
    std::list<std::unique_ptr<Handler>> handlers_;
};
