/*
 * Serves the command server's local socket: prepare() binds and listens, start() runs
 * acceptConnections on its own thread, and each accepted connection gets a handler thread running
 * serveConnection for one request. startHandler counts the live handlers under handlersLock_ to
 * apply the limits; handlers mark themselves finished, and reapHandlers joins them at the next
 * accept or, all of them, in stop(). Every wait also watches the wake descriptor, so once it turns
 * readable the acceptor and handlers return, which stop() needs to join them.
 */
#include "ipc/SocketEndpoint.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <wx/log.h>

#include "entry/CommandExchange.h"
#include "entry/EndpointIo.h"
#include "foundation/ThreadName.h"
#include "ipc/IPCServer.h"

namespace {
constexpr char kRequestTerminator = 0x04;

unsigned long errorNumber() { return static_cast<unsigned long>(errno); }
const char* errorText() { return std::strerror(errno); }

// The user id of the process at the other end of a local socket, from the kernel's peer credentials.
RequestOrigin peerOf(int socket) {
#ifdef SO_PEERCRED
    // The length is checked as well, so a short credentials answer counts as failure.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials)
        return RequestOrigin::peer(credentials.uid);
#else
    // getpeereid gives the peer's effective ids; the gid is not used.
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(socket, &uid, &gid) == 0) return RequestOrigin::peer(uid);
#endif
    wxLogMessage("IPC Server cannot read the peer credentials of a local connection, error %lu (%s)", errorNumber(),
                 errorText());
    return RequestOrigin::unknown();
}
}  // namespace

SocketEndpoint::SocketEndpoint(IPCServer& server, std::string socketPath, const Limits& limits)
    : server_(server), socketPath_(std::move(socketPath)), limits_(limits) {}

SocketEndpoint::~SocketEndpoint() { stop(); }

bool SocketEndpoint::prepare() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL, copied with size()+1 below, must fit in sun_path: 103
    // characters plus the NUL fill 104 bytes.
    if (socketPath_.size() > 103) {
        wxLogError("IPC Server socket path too long: %s", socketPath_);
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    std::string notFree;
    // bind fails on a path that already exists, so what is left there is cleared first; when it
    // cannot be, there is no socket.
    if (!EndpointNode::clearSocketPath(socketPath_, &notFree)) {
        wxLogError("IPC Server: %s; no local socket", wxString::FromUTF8(notFree.data(), notFree.size()));
        return false;
    }
    // Non-blocking, so accept4 with no pending connection and a read with nothing to read return
    // at once instead of stalling the thread.
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock.valid()) {
        wxLogError("IPC Server AF_UNIX socket create failed, error %lu (%s)", errorNumber(), errorText());
        return false;
    }
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        wxLogError("IPC Server bind AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
        return false;
    }
    // Identified right after bind so that later removal takes away only this socket node.
    socketNode_ = EndpointNode::identify(socketPath_);
    // A failed chmod only warns, leaving the socket with the mode the umask gave it, which may
    // keep other users out.
    if (::chmod(socketPath_.c_str(), 0666) != 0)
        wxLogWarning("IPC Server cannot open %s to every user, error %lu (%s)", socketPath_, errorNumber(),
                     errorText());
    // On failure the bound node is removed, since nothing will serve it; on every earlier return
    // UniqueFd closes the socket.
    if (::listen(sock.get(), 5) != 0) {
        wxLogError("IPC Server listen AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
        EndpointNode::removeIfSame(socketPath_, socketNode_);
        return false;
    }
    listeningSocket_ = std::move(sock);
    return true;
}

void SocketEndpoint::start(int wakeFd) {
    // A second start() while the acceptor runs does nothing.
    if (acceptor_.joinable()) return;
    wakeFd_ = wakeFd;
    acceptor_ = ThreadName::start(ThreadRole::IpcAcceptor, [this] { acceptConnections(); });
}

void SocketEndpoint::stop() {
    // The acceptor leaves its loop only when the server is stopping, the wake descriptor fires or
    // its wait fails; then every handler, finished or not, is joined.
    if (acceptor_.joinable()) acceptor_.join();
    reapHandlers(true);
}

void SocketEndpoint::removeNodes() { EndpointNode::removeIfSame(socketPath_, socketNode_); }

void SocketEndpoint::acceptConnections() {
    // Sleeps until a connection comes or shutdown wakes it; the handlers that have ended are joined at the
    // next connection (before it is counted against the limits) and the rest at shutdown.
    while (!server_.isStopping()) {
        EndpointIo::Wait wait = EndpointIo::waitFor(listeningSocket_.get(), POLLIN, EndpointIo::forever(), wakeFd_);
        // Woken means the server is stopping: the loop ends without accepting.
        if (wait == EndpointIo::Wait::Woken) break;
        if (wait == EndpointIo::Wait::Failed) {
            wxLogError("IPC Server cannot wait on its local socket, error %lu (%s); no more local connections",
                       errorNumber(), errorText());
            break;
        }
        // Any other result, such as a wait that ended early, goes back to waiting.
        if (wait != EndpointIo::Wait::Ready) continue;
        int connection = ::accept4(listeningSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            // EAGAIN, EINTR and ECONNABORTED are passing conditions, so they are not logged.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                wxLogMessage("IPC Server accept AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
            continue;
        }
        reapHandlers(false);
        startHandler(connection);
    }
    // Closing the listening socket here refuses further connects while stop() joins the handlers.
    listeningSocket_.reset();
}

void SocketEndpoint::startHandler(int socket) {
    RequestOrigin origin = peerOf(socket);
    std::lock_guard<std::mutex> lock(handlersLock_);
    // Root and the client's own user have places of their own: no other user's connections can take them.
    int fromThisUser = 0, trusted = 0, others = 0;
    for (const auto& handler : handlers_) {
        if (handler->finished) continue;
        const RequestOrigin& held = handler->origin;
        if (held.trusted()) {
            ++trusted;
            continue;
        }
        ++others;
        // A held connection counts toward this user only when both peerKnown and uid match.
        fromThisUser += held.peerKnown == origin.peerKnown && held.uid == origin.uid;
    }
    // Example with maxConnections 8 and maxConnectionsPerUser 2: a third connection from a uid
    // with two open is refused even if only 3 others are open; a trusted one is refused only once
    // reservedConnections trusted ones are open.
    const bool refused = origin.trusted() ? trusted >= limits_.reservedConnections
                                          : others >= limits_.maxConnections ||
                                                fromThisUser >= limits_.maxConnectionsPerUser;
    if (refused) {
        if (server_.mayLog(origin))
            wxLogWarning("IPC Server refused a local connection of uid %lu: %d open from that user, %d of other users "
                         "in all",
                         static_cast<unsigned long>(origin.uid), origin.trusted() ? trusted : fromThisUser, others);
        // The busy answer is sent without blocking and without SIGPIPE if the peer has left; its
        // result is ignored since the socket is closed next.
        const std::string busy = CommandExchange::socketBusy;
        (void)!::send(socket, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(socket);
        return;
    }
    auto handler = std::make_unique<Handler>();
    handler->origin = origin;
    Handler* raw = handler.get();
    // The raw pointer outlives the thread's write to finished: the Handler stays owned by
    // handlers_, or by reapHandlers, until its thread is joined.
    handler->thread = ThreadName::start(ThreadRole::IpcConnection, [this, socket, raw, origin] {
        serveConnection(socket, origin);
        raw->finished = true;
    });
    handlers_.push_back(std::move(handler));
}

void SocketEndpoint::reapHandlers(bool all) {
    std::list<std::unique_ptr<Handler>> done;
    {
        std::lock_guard<std::mutex> lock(handlersLock_);
        for (auto it = handlers_.begin(); it != handlers_.end();) {
            if (all || (*it)->finished) {
                // Moved out under the lock and joined after it is released, so no join holds
                // handlersLock_.
                done.push_back(std::move(*it));
                it = handlers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& handler : done) handler->thread.join();
}

void SocketEndpoint::serveConnection(int socket, const RequestOrigin& origin) {
    // UniqueFd takes the socket over, so every return below closes the connection.
    UniqueFd connection(socket);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // The deadline is set anew before each read, so requestIdle bounds the silence between
        // chunks, not the whole request.
        EndpointIo::Wait wait =
            EndpointIo::waitFor(connection.get(), POLLIN, Clock::now() + limits_.requestIdle, wakeFd_);
        if (wait == EndpointIo::Wait::Woken) return;
        if (wait == EndpointIo::Wait::TimedOut) {
            if (server_.mayLog(origin)) wxLogMessage("IPC Server closed a local connection that sent no complete request");
            return;
        }
        if (wait == EndpointIo::Wait::Failed) return;
        ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;  // closed or broken before the terminator: the partial request is dropped
        const char* end = static_cast<const char*>(std::memchr(buffer, kRequestTerminator, static_cast<size_t>(n)));
        // Bytes after the terminator in the same read are dropped, and the terminator is not part
        // of the request.
        size_t take = end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(n);
        // Example with maxRequestBytes 4096: 3500 bytes held plus a 1000-byte chunk make 4500, so
        // the connection closes without an answer.
        if (bytes.size() + take > limits_.maxRequestBytes) {
            if (server_.mayLog(origin))
                wxLogMessage("IPC Server closed a local connection: request longer than %lu bytes",
                         static_cast<unsigned long>(limits_.maxRequestBytes));
            return;
        }
        bytes.append(buffer, take);
        if (end) break;
    }
    const std::string data = server_.processIPCRequestBytes(bytes, origin);
    size_t written = 0;
    // Once the server is stopping, the answer gets only stopGrace to be written.
    if (!EndpointIo::writeAll(connection.get(), data, server_.isStopping() ? limits_.stopGrace : limits_.requestIdle,
                              -1, true, &written))
        wxLogMessage("Failed to write ipc local response, %lu (%s)", errorNumber(), errorText());
}
