#include "ipc/PosixIPCServer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <wx/log.h>

#include "foundation/ProcessPlatform.h"
#include "ipc/EndpointIo.h"

namespace {
constexpr char kResponseTerminator = 0x01;
constexpr char kRequestTerminator = 0x04;
constexpr std::chrono::milliseconds kStopGrace{500};      // writing a last answer at shutdown
constexpr std::chrono::milliseconds kLeftoverIdle{100};   // discarding the rest of a pipe request
constexpr std::chrono::milliseconds kLeftoverTotal{1000};

unsigned long errorNumber() { return static_cast<unsigned long>(errno); }
const char* errorText() { return std::strerror(errno); }

std::string utf8Of(const wxString& text) {
    wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// The request text, or nullopt (logged) when the bytes are not UTF-8.
bool decodeRequest(const std::string& bytes, wxString* request) {
    *request = wxString::FromUTF8(bytes.data(), bytes.size());
    if (request->empty() && !bytes.empty()) {
        wxLogWarning("IPC Server received a request that is not UTF-8 (%lu bytes)",
                     static_cast<unsigned long>(bytes.size()));
        return false;
    }
    return true;
}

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

std::string PosixIPCServer::socketPathFor(const std::string& socketDir) { return socketDir + "/socket"; }

bool PosixIPCServer::start() {
    if (started_ || stopped_ || !wakeRead_.valid()) return false;
    wxString why;
    switch (EndpointNode::prepareFifo(requestPath_, 0666, &requestNode_, &why)) {
        case EndpointNode::Result::Ok:
            break;
        case EndpointNode::Result::CreateFailed:
            wxLogError("IPC Server (mknod server pipe %s) failed, error %lu (%s)", requestPath_, errorNumber(),
                       errorText());
            return false;
        case EndpointNode::Result::Refused:
            wxLogError("IPC Server: %s; the command interface does not start", why);
            return false;
    }
    switch (EndpointNode::prepareFifo(responsePath_, 0666, &responseNode_, &why)) {
        case EndpointNode::Result::Ok:
            break;
        case EndpointNode::Result::CreateFailed:
            wxLogError("IPC Server (mknod server response pipe %s) failed, error %lu (%s)", responsePath_,
                       errorNumber(), errorText());
            EndpointNode::removeIfSame(requestPath_, requestNode_);
            return false;
        case EndpointNode::Result::Refused:
            wxLogError("IPC Server: %s; the command interface does not start", why);
            EndpointNode::removeIfSame(requestPath_, requestNode_);
            return false;
    }
    firstRequestReader_.reset(EndpointNode::openFifo(requestPath_, O_RDONLY, requestNode_));
    if (!firstRequestReader_.valid()) {
        wxLogError("IPC Server failed to open server pipe, error %lu (%s)", errorNumber(), errorText());
        EndpointNode::removeIfSame(requestPath_, requestNode_);
        EndpointNode::removeIfSame(responsePath_, responseNode_);
        return false;
    }
    started_ = true;
    pipeReaderThread_ = std::make_unique<std::thread>([this] { connectionThreadRoutine(); });
    if (prepareSocket()) acceptorThread_ = std::make_unique<std::thread>([this] { afLocalConnectionThreadRoutine(); });
    return true;
}

bool PosixIPCServer::prepareSocket() {
    wxString why;
    if (EndpointNode::prepareDirectory(socketDir_, 0755, &socketDirNode_, &why) != EndpointNode::Result::Ok) {
        wxLogError("IPC Server: %s; no local socket", why);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() > 103) {
        wxLogError("IPC Server socket path too long: %s", socketPath_);
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    if (!EndpointNode::clearSocketPath(socketPath_, &why)) {
        wxLogError("IPC Server: %s; no local socket", why);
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
    if (!started_) return;
    EndpointNode::removeIfSame(requestPath_, requestNode_);
    EndpointNode::removeIfSame(responsePath_, responseNode_);
    EndpointNode::removeIfSame(socketPath_, socketNode_);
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
        if (result == PipeRead::Request) discardPipeLeftovers(reader.get());
        // A fresh descriptor for the next request, opened before this one closes, so that a client
        // never finds the pipe without a reader in between.
        UniqueFd next(EndpointNode::openFifo(requestPath_, O_RDONLY, requestNode_));
        if (!next.valid()) wxLogError("IPC Server failed to open server pipe, error %lu (%s)", errorNumber(), errorText());
        reader = std::move(next);
        if (result == PipeRead::Empty) continue;
        wxString request;
        wxString answer = decodeRequest(bytes, &request) ? processIPCRequest(request) : wxString(kNotUtf8);
        answerPipeRequest(utf8Of(answer) + kResponseTerminator, requestEnd);
    }
    responseWriter_.reset();
}

PosixIPCServer::PipeRead PosixIPCServer::readPipeRequest(int fd, std::string* request) {
    char buffer[4096];
    for (;;) {
        // Read only when the pipe reports data or a writer's close: a fresh descriptor with no writer yet
        // would read end-of-file at once. Idle waiting for a writer is cut into slices (and woken by
        // shutdown); a request already begun must go on within requestIdle.
        auto deadline = Clock::now() + (request->empty() ? std::chrono::milliseconds(1000) : requestIdle);
        EndpointIo::Wait wait = EndpointIo::waitFor(fd, POLLIN, deadline, wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken || isStopping()) return PipeRead::Stopped;
        if (wait == EndpointIo::Wait::TimedOut) {
            if (request->empty()) continue;
            wxLogMessage("IPC Server dropped an unfinished pipe request");
            return PipeRead::Empty;
        }
        if (wait == EndpointIo::Wait::Failed) {
            wxLogMessage("IPC Server fgets failed, error %lu (%s)", errorNumber(), errorText());
            return PipeRead::Empty;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (request->size() >= maxRequestBytes) return PipeRead::Request;  // cut at the limit
                request->push_back(buffer[i]);
                if (buffer[i] == '\n') return PipeRead::Request;
            }
            continue;
        }
        if (n == 0) return request->empty() ? PipeRead::Empty : PipeRead::Request;  // the writer closed
        if (errno == EINTR || errno == EAGAIN) continue;
        wxLogMessage("IPC Server fgets failed, error %lu (%s)", errorNumber(), errorText());
        return request->empty() ? PipeRead::Empty : PipeRead::Request;
    }
}

void PosixIPCServer::discardPipeLeftovers(int fd) {
    char buffer[4096];
    auto end = Clock::now() + kLeftoverTotal;
    while (Clock::now() < end) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return;
        if (EndpointIo::waitFor(fd, POLLIN, Clock::now() + kLeftoverIdle, wakeRead_.get()) != EndpointIo::Wait::Ready)
            return;
    }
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
            wxLogMessage("IPC Server dropped an answer: the client stopped waiting");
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
    while (!isStopping()) {
        EndpointIo::Wait wait =
            EndpointIo::waitFor(listeningSocket_.get(), POLLIN, Clock::now() + std::chrono::seconds(1), wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken) break;
        reapHandlers(false);
        if (wait != EndpointIo::Wait::Ready) continue;
        int connection = ::accept4(listeningSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                wxLogMessage("IPC Server accept AF_LOCAL socket failed, error %lu (%s)", errorNumber(), errorText());
            continue;
        }
        startHandler(connection);
    }
    listeningSocket_.reset();
}

void PosixIPCServer::startHandler(int socket) {
    std::lock_guard<std::mutex> lock(handlersLock_);
    if (static_cast<int>(handlers_.size()) >= maxSocketConnections) {
        wxLogWarning("IPC Server refused a local connection: %d already open", maxSocketConnections);
        ::close(socket);
        return;
    }
    auto handler = std::make_unique<Handler>();
    Handler* raw = handler.get();
    handler->thread = std::thread([this, socket, raw] {
        afSocketHandlerThreadRoutine(socket);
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

void PosixIPCServer::afSocketHandlerThreadRoutine(int socket) {
    UniqueFd connection(socket);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        EndpointIo::Wait wait =
            EndpointIo::waitFor(connection.get(), POLLIN, Clock::now() + requestIdle, wakeRead_.get());
        if (wait == EndpointIo::Wait::Woken) return;
        if (wait == EndpointIo::Wait::TimedOut) {
            wxLogMessage("IPC Server closed a local connection that sent no complete request");
            return;
        }
        if (wait == EndpointIo::Wait::Failed) return;
        ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;  // closed or broken before the terminator: the partial request is dropped
        const char* end = static_cast<const char*>(std::memchr(buffer, kRequestTerminator, static_cast<size_t>(n)));
        size_t take = end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(n);
        if (bytes.size() + take > maxRequestBytes) {
            wxLogMessage("IPC Server closed a local connection: request longer than %lu bytes",
                         static_cast<unsigned long>(maxRequestBytes));
            return;
        }
        bytes.append(buffer, take);
        if (end) break;
    }
    wxString request;
    wxString answer =
        decodeRequest(bytes, &request) ? processIPCRequest(request, peerOf(connection.get())) : wxString(kNotUtf8);
    std::string data = utf8Of(answer);
    size_t written = 0;
    if (!EndpointIo::writeAll(connection.get(), data, isStopping() ? kStopGrace : requestIdle, -1, true, &written))
        wxLogMessage("Failed to write ipc local response, %lu (%s)", errorNumber(), errorText());
}
