#include "ipc/PosixIPCServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <wx/log.h>

#include "entry/AnswerSeal.h"
#include "entry/CommandExchange.h"
#include "entry/EndpointIo.h"
#include "entry/EndpointPaths.h"
#include "entry/PipeKeyFile.h"
#include "entry/ProcessPlatform.h"
#include "ipc/EndpointClaim.h"
#include "foundation/ThreadName.h"

namespace {
constexpr char kResponseTerminator = 0x01;
constexpr char kRequestTerminator = 0x04;
constexpr std::chrono::milliseconds kStopGrace{500};      // writing a last answer at shutdown

unsigned long errorNumber() { return static_cast<unsigned long>(errno); }
const char* errorText() { return std::strerror(errno); }

const char* const kNotUtf8 = "ERROR: request is not UTF-8";

// The user id of the process at the other end of a local socket, from the kernel's peer credentials.
RequestOrigin peerOf(int socket) {
#ifdef SO_PEERCRED
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials)
        return RequestOrigin::peer(credentials.uid);
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(socket, &uid, &gid) == 0) return RequestOrigin::peer(uid);
#endif
    wxLogMessage("IPC Server cannot read the peer credentials of a local connection, error %lu (%s)", errorNumber(),
                 errorText());
    return RequestOrigin::unknown();
}
}  // namespace

PosixIPCServer::PosixIPCServer(CommandHost* app, bool isService)
    : IPCServer(app, isService),
      requestPath_(platform.requestPipePath),
      responsePath_(platform.responsePipePath),
      socketDir_(platform.socketDirPath),
      socketPath_(socketPathFor(platform.socketDirPath)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
    } else {
        wxLogError("IPC Server cannot create its wake pipe, error %lu (%s)", errorNumber(), errorText());
    }
}

PosixIPCServer::~PosixIPCServer() { shutdown(); }

std::string PosixIPCServer::socketPathFor(const std::string& socketDir) { return EndpointPaths::socketIn(socketDir); }

std::string PosixIPCServer::pipeLockPathFor(const std::string& socketDir) {
    return EndpointPaths::pipeLockIn(socketDir);
}

bool PosixIPCServer::start() {
    if (started_ || stopped_ || !wakeRead_.valid()) return false;
    // The socket directory first: it holds the pipe key, so a sender that finds the pipes answering finds the
    // key too; and while another user holds it, no endpoint is made at all (refusal()).
    bool socket = prepareSocket();
    if (!refusal_.empty()) return false;
    bool pipes = preparePipes();
    if (!pipes && !socket) {
        wxLogError("IPC Server: neither the named pipes nor the local socket can be opened; the command interface "
                   "does not start");
        removeNodes();
        return false;
    }
    started_ = true;
    if (pipes) pipeReaderThread_ = std::make_unique<std::thread>(ThreadName::start(ThreadRole::IpcPipeReader, [this] { connectionThreadRoutine(); }));
    if (socket) acceptorThread_ = std::make_unique<std::thread>(ThreadName::start(ThreadRole::IpcAcceptor, [this] { afLocalConnectionThreadRoutine(); }));
    return true;
}

bool PosixIPCServer::preparePipes() {
    wxString why, replaced;
    switch (EndpointClaim::fifo(requestPath_, 0666, &requestNode_, &why, &replaced)) {
        case EndpointNode::Result::Ok:
            break;
        case EndpointNode::Result::CreateFailed:
            wxLogError("IPC Server (mknod server pipe %s) failed, error %lu (%s); no named pipes", requestPath_,
                       errorNumber(), errorText());
            return false;
        case EndpointNode::Result::Refused:
            wxLogError("IPC Server: %s; no named pipes", why);
            return false;
    }
    if (!replaced.empty()) wxLogWarning("IPC Server %s", replaced);
    switch (EndpointClaim::fifo(responsePath_, 0666, &responseNode_, &why, &replaced)) {
        case EndpointNode::Result::Ok:
            break;
        case EndpointNode::Result::CreateFailed:
            wxLogError("IPC Server (mknod server response pipe %s) failed, error %lu (%s); no named pipes",
                       responsePath_, errorNumber(), errorText());
            EndpointNode::removeIfSame(requestPath_, requestNode_);
            return false;
        case EndpointNode::Result::Refused:
            wxLogError("IPC Server: %s; no named pipes", why);
            EndpointNode::removeIfSame(requestPath_, requestNode_);
            return false;
    }
    if (!replaced.empty()) wxLogWarning("IPC Server %s", replaced);
    firstRequestReader_.reset(EndpointNode::openFifo(requestPath_, O_RDONLY, requestNode_));
    if (!firstRequestReader_.valid()) {
        wxLogError("IPC Server failed to open server pipe, error %lu (%s); no named pipes", errorNumber(),
                   errorText());
        EndpointNode::removeIfSame(requestPath_, requestNode_);
        EndpointNode::removeIfSame(responsePath_, responseNode_);
        return false;
    }
    return true;
}

bool PosixIPCServer::prepareSocket() {
    wxString why, replaced;
    switch (EndpointClaim::directory(socketDir_, 0755, &socketDirNode_, &why, &replaced)) {
        case EndpointNode::Result::Ok:
            break;
        case EndpointNode::Result::CreateFailed:
            wxLogError("IPC Server: %s; no local socket", why);
            return false;
        case EndpointNode::Result::Refused:
            // Without its own socket directory the client would have no socket and no pipe key: its pipe
            // answers could then be forged by anyone, and the node's owner decides what is found there.
            refusal_ = wxString::Format("The command interface cannot be opened: %s. Another user may not hold it: "
                                        "have it removed (by root) and start again",
                                        why);
            wxLogError("IPC Server: %s", refusal_);
            return false;
    }
    if (!replaced.empty()) wxLogWarning("IPC Server %s", replaced);
    // The pipe senders' lock, where only this process can create it: readable by all, so any sender can
    // take it, and gone at exit.
    if (!EndpointClaim::lockFile(pipeLockPathFor(socketDir_), 0644, &lockNode_, &why))
        wxLogWarning("IPC Server: %s; pipe senders go unlocked", why);
    preparePipeKey();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() > 103) {
        wxLogError("IPC Server socket path too long: %s", socketPath_);
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    std::string notFree;
    if (!EndpointNode::clearSocketPath(socketPath_, &notFree)) {
        wxLogError("IPC Server: %s; no local socket", wxString::FromUTF8(notFree.data(), notFree.size()));
        return false;
    }
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock.valid()) {
        wxLogError("IPC Server AF_UNIX socket create failed, error %lu (%s)", errorNumber(), errorText());
        return false;
    }
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        wxLogError("IPC Server bind AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
        return false;
    }
    socketNode_ = EndpointNode::identify(socketPath_);
    if (::chmod(socketPath_.c_str(), 0666) != 0)
        wxLogWarning("IPC Server cannot open %s to every user, error %lu (%s)", socketPath_, errorNumber(),
                     errorText());
    if (::listen(sock.get(), 5) != 0) {
        wxLogError("IPC Server listen AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
        EndpointNode::removeIfSame(socketPath_, socketNode_);
        return false;
    }
    listeningSocket_ = std::move(sock);
    return true;
}

void PosixIPCServer::preparePipeKey() {
    std::string why;
    if (!AnswerSeal::newKey(&pipeKey_)) {
        wxLogWarning("IPC Server has no random source for its pipe key, error %lu (%s); pipe answers go unsealed",
                     errorNumber(), errorText());
        return;
    }
    if (!PipeKeyFile::create(EndpointPaths::pipeKeyIn(socketDir_), pipeKey_, &keyNode_, &why)) {
        wxLogWarning("IPC Server: %s; pipe answers go unsealed", wxString::FromUTF8(why.data(), why.size()));
        return;
    }
    havePipeKey_ = true;
}

void PosixIPCServer::wake() {
    if (wakeWrite_.valid()) {
        char byte = 1;
        (void)!::write(wakeWrite_.get(), &byte, 1);
    }
}

void PosixIPCServer::shutdown() {
    IPCServer::shutdown();
    if (stopped_) return;
    stopped_ = true;
    wake();
    if (acceptorThread_) {
        acceptorThread_->join();
        acceptorThread_.reset();
    }
    reapHandlers(true);
    if (pipeReaderThread_) {
        pipeReaderThread_->join();
        pipeReaderThread_.reset();
    }
    if (started_) removeNodes();
}

void PosixIPCServer::removeNodes() {
    EndpointNode::removeIfSame(requestPath_, requestNode_);
    EndpointNode::removeIfSame(responsePath_, responseNode_);
    EndpointNode::removeIfSame(socketPath_, socketNode_);
    EndpointNode::removeIfSame(pipeLockPathFor(socketDir_), lockNode_);
    EndpointNode::removeIfSame(EndpointPaths::pipeKeyIn(socketDir_), keyNode_);
    EndpointNode::removeIfSame(socketDir_, socketDirNode_);
}

// ---- named pipes ----------------------------------------------------------------------------------------

void PosixIPCServer::connectionThreadRoutine() {
    EndpointIo::SigpipeBlock noSigpipe;
    UniqueFd reader = std::move(firstRequestReader_);
    while (!isStopping() && reader.valid()) {
        std::string bytes;
        PipeRead result = readPipeRequest(reader.get(), &bytes);
        if (result == PipeRead::Stopped) break;
        Clock::time_point requestEnd = Clock::now();
        // A fresh descriptor for the next request, opened before this one closes, so that a client
        // never finds the pipe without a reader in between.
        UniqueFd next(EndpointNode::openFifo(requestPath_, O_RDONLY, requestNode_));
        if (!next.valid()) wxLogError("IPC Server failed to open server pipe, error %lu (%s)", errorNumber(), errorText());
        reader = std::move(next);
        if (result == PipeRead::Empty) continue;
        if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();  // the line end frames the request
        answerPipeRequest(pipeAnswer(bytes), requestEnd);
    }
    responseWriter_.reset();
}

bool PosixIPCServer::decodeRequest(const std::string& bytes, wxString* request, const RequestOrigin& origin) {
    *request = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!request->empty() || bytes.empty()) return true;
    if (mayLog(origin))
        wxLogWarning("IPC Server received a request that is not UTF-8 (%lu bytes)", static_cast<unsigned long>(bytes.size()));
    return false;
}

std::string PosixIPCServer::pipeAnswer(const std::string& line) {
    const RequestOrigin origin = RequestOrigin::unknown();
    std::string nonce, command;
    size_t skipped = 0;
    const bool sealed = havePipeKey_ && AnswerSeal::openRequest(line, &nonce, &command, &skipped);
    if (sealed && skipped > 0 && mayLog(origin))
        wxLogMessage("IPC Server dropped %lu bytes of another pipe request that ran into a sealed one",
                     static_cast<unsigned long>(skipped));
    const std::string& text = sealed ? command : line;
    wxString request;
    std::string answer = decodeRequest(text, &request, origin) ? processIPCRequestUtf8(request, origin) : kNotUtf8;
    if (sealed) answer = AnswerSeal::sealedAnswer(pipeKey_, nonce, command, answer);
    answer += kResponseTerminator;
    return answer;
}

PosixIPCServer::PipeRead PosixIPCServer::readPipeRequest(int fd, std::string* request) {
    char buffer[4096];
    for (;;) {
        // One request per line; what came with it after its line end is dropped, as is the rest of a
        // line cut at the limit.
        size_t lineEnd = pipePending_.find('\n');
        if (lineEnd != std::string::npos || pipePending_.size() >= maxRequestBytes) {
            bool cut = lineEnd == std::string::npos || lineEnd + 1 > maxRequestBytes;
            *request = pipePending_.substr(0, cut ? maxRequestBytes : lineEnd + 1);
            pipePending_.clear();
            // The rest of a line cut before its end is read away here, on the descriptor its sender wrote
            // to: only this one sees that sender's close, and the sender may wait for room to write it
            // before it reads the answer.
            if (lineEnd == std::string::npos && !dropRestOfCutLine(fd)) return PipeRead::Stopped;
            return PipeRead::Request;
        }
        // Read only when the pipe reports data or a writer's close: a fresh descriptor with no writer yet
        // would read end-of-file at once. Waiting for a writer has no time-out (shutdown wakes it); a
        // request already begun has one deadline from its first byte.
        auto deadline = pipePending_.empty() ? EndpointIo::forever() : pendingStart_ + pipeRequestDeadline;
        EndpointIo::Wait wait = EndpointIo::waitFor(fd, POLLIN, deadline, wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken || isStopping()) return PipeRead::Stopped;
        if (wait == EndpointIo::Wait::TimedOut) {
            if (pipePending_.empty()) continue;
            discardPipePending("it did not end in time");
            return PipeRead::Empty;
        }
        if (wait == EndpointIo::Wait::Failed) {
            wxLogMessage("IPC Server fgets failed, error %lu (%s)", errorNumber(), errorText());
            return PipeRead::Empty;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            Clock::time_point now = Clock::now();
            // A sender writes its request in one go, and a write up to the pipe's atomic size arrives in one
            // read. Unfinished bytes go on only in a request longer than one read that comes back to back;
            // otherwise a line end belongs to another sender, and the bytes before it are dropped whole.
            bool continues = lastReadFull_ && now - lastChunk_ <= pipeSenderPause;
            lastChunk_ = now;
            lastReadFull_ = static_cast<size_t>(n) == sizeof buffer;
            const char* lineEndInChunk = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
            if (!pipePending_.empty() && !continues && lineEndInChunk) discardPipePending("another request began");
            if (pipePending_.empty()) pendingStart_ = now;
            pipePending_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {  // every writer closed: that ends a request without a line end
            if (pipePending_.empty()) return PipeRead::Empty;
            request->swap(pipePending_);
            pipePending_.clear();
            return PipeRead::Request;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        wxLogMessage("IPC Server fgets failed, error %lu (%s)", errorNumber(), errorText());
        return PipeRead::Empty;
    }
}

bool PosixIPCServer::dropRestOfCutLine(int fd) {
    char buffer[4096];
    const auto deadline = Clock::now() + pipeRequestDeadline;
    for (;;) {
        EndpointIo::Wait wait = EndpointIo::waitFor(fd, POLLIN, deadline, wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken || isStopping()) return false;
        if (wait != EndpointIo::Wait::Ready) return true;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || std::memchr(buffer, '\n', static_cast<size_t>(n))) return true;
    }
}

void PosixIPCServer::discardPipePending(const char* why) {
    if (mayLog(RequestOrigin::unknown()))
        wxLogMessage("IPC Server discarded an unfinished pipe request of %lu bytes: %s",
                 static_cast<unsigned long>(pipePending_.size()), why);
    pipePending_.clear();
}

bool PosixIPCServer::responseReaderPresent() {
    if (!responseWriter_.valid()) {
        responseWriter_.reset(EndpointNode::openFifo(responsePath_, O_WRONLY, responseNode_));
        if (!responseWriter_.valid()) {
            if (errno != ENXIO)
                wxLogMessage("IPC Server failed to open client pipe, error %lu (%s)", errorNumber(), errorText());
            return false;
        }
    }
    pollfd p{responseWriter_.get(), POLLOUT, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLERR | POLLNVAL));  // POLLERR: no reader
}

void PosixIPCServer::discardResponseLeftovers() {
    UniqueFd drain(EndpointNode::openFifo(responsePath_, O_RDONLY, responseNode_));
    char buffer[4096];
    while (drain.valid() && ::read(drain.get(), buffer, sizeof buffer) > 0) {
    }
}

void PosixIPCServer::answerPipeRequest(const std::string& answer, Clock::time_point requestEnd) {
    // The client waits pipeClientWait for its answer; after that nobody (or the next client) reads the
    // response pipe, so a late answer is dropped rather than handed to someone else.
    auto deadline = requestEnd + pipeClientWait;
    while (!responseReaderPresent()) {
        if (Clock::now() >= deadline || isStopping()) {
            if (mayLog(RequestOrigin::unknown())) wxLogMessage("IPC Server dropped an answer: the client stopped waiting");
            return;
        }
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 5);
    }
    auto idle = isStopping() ? kStopGrace : pipeClientWait;
    size_t written = 0;
    if (!EndpointIo::writeAll(responseWriter_.get(), answer, idle, -1, false, &written)) {
        wxLogMessage("IPC Server fwrite failed (%d bytes written, %d expected), error %lu (%s)",
                     static_cast<int>(written), static_cast<int>(answer.size()), errorNumber(), errorText());
        discardResponseLeftovers();  // the client left mid-answer: its rest must not reach the next one
    }
}

// ---- local socket --------------------------------------------------------------------------------------------

void PosixIPCServer::afLocalConnectionThreadRoutine() {
    // Sleeps until a connection comes or shutdown wakes it; the handlers that have ended are joined at the
    // next connection (before it is counted against the limits) and the rest at shutdown.
    while (!isStopping()) {
        EndpointIo::Wait wait =
            EndpointIo::waitFor(listeningSocket_.get(), POLLIN, EndpointIo::forever(), wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken) break;
        if (wait == EndpointIo::Wait::Failed) {
            wxLogError("IPC Server cannot wait on its local socket, error %lu (%s); no more local connections",
                       errorNumber(), errorText());
            break;
        }
        if (wait != EndpointIo::Wait::Ready) continue;
        int connection = ::accept4(listeningSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                wxLogMessage("IPC Server accept AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
            continue;
        }
        reapHandlers(false);
        startHandler(connection);
    }
    listeningSocket_.reset();
}

void PosixIPCServer::startHandler(int socket) {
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
        fromThisUser += held.peerKnown == origin.peerKnown && held.uid == origin.uid;
    }
    const bool refused = origin.trusted() ? trusted >= reservedSocketConnections
                                          : others >= maxSocketConnections || fromThisUser >= maxSocketConnectionsPerUser;
    if (refused) {
        if (mayLog(origin))
            wxLogWarning("IPC Server refused a local connection of uid %lu: %d open from that user, %d of other users "
                         "in all",
                         static_cast<unsigned long>(origin.uid), origin.trusted() ? trusted : fromThisUser, others);
        const std::string busy = CommandExchange::socketBusy;
        (void)!::send(socket, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(socket);
        return;
    }
    auto handler = std::make_unique<Handler>();
    handler->origin = origin;
    Handler* raw = handler.get();
    handler->thread = ThreadName::start(ThreadRole::IpcConnection, [this, socket, raw, origin] {
        afSocketHandlerThreadRoutine(socket, origin);
        raw->finished = true;
    });
    handlers_.push_back(std::move(handler));
}

void PosixIPCServer::reapHandlers(bool all) {
    std::list<std::unique_ptr<Handler>> done;
    {
        std::lock_guard<std::mutex> lock(handlersLock_);
        for (auto it = handlers_.begin(); it != handlers_.end();) {
            if (all || (*it)->finished) {
                done.push_back(std::move(*it));
                it = handlers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& handler : done) handler->thread.join();
}

void PosixIPCServer::afSocketHandlerThreadRoutine(int socket, const RequestOrigin& origin) {
    UniqueFd connection(socket);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        EndpointIo::Wait wait =
            EndpointIo::waitFor(connection.get(), POLLIN, Clock::now() + requestIdle, wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken) return;
        if (wait == EndpointIo::Wait::TimedOut) {
            if (mayLog(origin)) wxLogMessage("IPC Server closed a local connection that sent no complete request");
            return;
        }
        if (wait == EndpointIo::Wait::Failed) return;
        ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;  // closed or broken before the terminator: the partial request is dropped
        const char* end = static_cast<const char*>(std::memchr(buffer, kRequestTerminator, static_cast<size_t>(n)));
        size_t take = end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(n);
        if (bytes.size() + take > maxRequestBytes) {
            if (mayLog(origin))
                wxLogMessage("IPC Server closed a local connection: request longer than %lu bytes",
                         static_cast<unsigned long>(maxRequestBytes));
            return;
        }
        bytes.append(buffer, take);
        if (end) break;
    }
    wxString request;
    const std::string data =
        decodeRequest(bytes, &request, origin) ? processIPCRequestUtf8(request, origin) : kNotUtf8;
    size_t written = 0;
    if (!EndpointIo::writeAll(connection.get(), data, isStopping() ? kStopGrace : requestIdle, -1, true, &written))
        wxLogMessage("Failed to write ipc local response, %lu (%s)", errorNumber(), errorText());
}
