#include "ipc/PipeEndpoint.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <wx/log.h>

#include "entry/EndpointIo.h"
#include "foundation/ThreadName.h"
#include "ipc/EndpointClaim.h"
#include "ipc/IPCServer.h"

namespace {
constexpr char kResponseTerminator = 0x01;

unsigned long errorNumber() { return static_cast<unsigned long>(errno); }
const char* errorText() { return std::strerror(errno); }
}  // namespace

PipeEndpoint::PipeEndpoint(IPCServer& server, std::string requestPath, std::string responsePath, const Limits& limits)
    : server_(server), requestPath_(std::move(requestPath)), responsePath_(std::move(responsePath)), limits_(limits) {}

PipeEndpoint::~PipeEndpoint() { stop(); }

bool PipeEndpoint::prepare() {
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

void PipeEndpoint::start(const AnswerSeal::Key* key, int wakeFd) {
    if (reader_.joinable()) return;
    haveKey_ = key != nullptr;
    if (key) key_ = *key;
    wakeFd_ = wakeFd;
    reader_ = ThreadName::start(ThreadRole::IpcPipeReader, [this] { readRequests(); });
}

void PipeEndpoint::stop() {
    if (reader_.joinable()) reader_.join();
}

void PipeEndpoint::removeNodes() {
    EndpointNode::removeIfSame(requestPath_, requestNode_);
    EndpointNode::removeIfSame(responsePath_, responseNode_);
}

void PipeEndpoint::readRequests() {
    EndpointIo::SigpipeBlock noSigpipe;
    UniqueFd reader = std::move(firstRequestReader_);
    while (!server_.isStopping() && reader.valid()) {
        std::string bytes;
        PipeRead result = readRequest(reader.get(), &bytes);
        if (result == PipeRead::Stopped) break;
        Clock::time_point requestEnd = Clock::now();
        // A fresh descriptor for the next request, opened before this one closes, so that a client
        // never finds the pipe without a reader in between.
        UniqueFd next(EndpointNode::openFifo(requestPath_, O_RDONLY, requestNode_));
        if (!next.valid()) wxLogError("IPC Server failed to open server pipe, error %lu (%s)", errorNumber(), errorText());
        reader = std::move(next);
        if (result == PipeRead::Empty) continue;
        if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();  // the line end frames the request
        writeAnswer(answerFor(bytes), requestEnd);
    }
    responseWriter_.reset();
}

std::string PipeEndpoint::answerFor(const std::string& line) {
    const RequestOrigin origin = RequestOrigin::unknown();
    std::string nonce, command;
    size_t skipped = 0;
    const bool sealed = haveKey_ && AnswerSeal::openRequest(line, &nonce, &command, &skipped);
    if (sealed && skipped > 0 && server_.mayLog(origin))
        wxLogMessage("IPC Server dropped %lu bytes of another pipe request that ran into a sealed one",
                     static_cast<unsigned long>(skipped));
    std::string answer = server_.processIPCRequestBytes(sealed ? command : line, origin);
    if (sealed) answer = AnswerSeal::sealedAnswer(key_, nonce, command, answer);
    answer += kResponseTerminator;
    return answer;
}

PipeEndpoint::PipeRead PipeEndpoint::readRequest(int fd, std::string* request) {
    char buffer[4096];
    for (;;) {
        // One request per line; what came with it after its line end is dropped, as is the rest of a
        // line cut at the limit.
        size_t lineEnd = pending_.find('\n');
        if (lineEnd != std::string::npos || pending_.size() >= limits_.maxRequestBytes) {
            bool cut = lineEnd == std::string::npos || lineEnd + 1 > limits_.maxRequestBytes;
            *request = pending_.substr(0, cut ? limits_.maxRequestBytes : lineEnd + 1);
            pending_.clear();
            // The rest of a line cut before its end is read away here, on the descriptor its sender wrote
            // to: only this one sees that sender's close, and the sender may wait for room to write it
            // before it reads the answer.
            if (lineEnd == std::string::npos && !dropRestOfCutLine(fd)) return PipeRead::Stopped;
            return PipeRead::Request;
        }
        // Read only when the pipe reports data or a writer's close: a fresh descriptor with no writer yet
        // would read end-of-file at once. Waiting for a writer has no time-out (shutdown wakes it); a
        // request already begun has one deadline from its first byte.
        auto deadline = pending_.empty() ? EndpointIo::forever() : pendingStart_ + limits_.requestDeadline;
        EndpointIo::Wait wait = EndpointIo::waitFor(fd, POLLIN, deadline, wakeFd_);
        if (wait == EndpointIo::Wait::Woken || server_.isStopping()) return PipeRead::Stopped;
        if (wait == EndpointIo::Wait::TimedOut) {
            if (pending_.empty()) continue;
            discardPending("it did not end in time");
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
            bool continues = lastReadFull_ && now - lastChunk_ <= limits_.senderPause;
            lastChunk_ = now;
            lastReadFull_ = static_cast<size_t>(n) == sizeof buffer;
            const char* lineEndInChunk = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
            if (!pending_.empty() && !continues && lineEndInChunk) discardPending("another request began");
            if (pending_.empty()) pendingStart_ = now;
            pending_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {  // every writer closed: that ends a request without a line end
            if (pending_.empty()) return PipeRead::Empty;
            request->swap(pending_);
            pending_.clear();
            return PipeRead::Request;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        wxLogMessage("IPC Server fgets failed, error %lu (%s)", errorNumber(), errorText());
        return PipeRead::Empty;
    }
}

bool PipeEndpoint::dropRestOfCutLine(int fd) {
    char buffer[4096];
    const auto deadline = Clock::now() + limits_.requestDeadline;
    for (;;) {
        EndpointIo::Wait wait = EndpointIo::waitFor(fd, POLLIN, deadline, wakeFd_);
        if (wait == EndpointIo::Wait::Woken || server_.isStopping()) return false;
        if (wait != EndpointIo::Wait::Ready) return true;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || std::memchr(buffer, '\n', static_cast<size_t>(n))) return true;
    }
}

void PipeEndpoint::discardPending(const char* why) {
    if (server_.mayLog(RequestOrigin::unknown()))
        wxLogMessage("IPC Server discarded an unfinished pipe request of %lu bytes: %s",
                 static_cast<unsigned long>(pending_.size()), why);
    pending_.clear();
}

bool PipeEndpoint::responseReaderPresent() {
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

void PipeEndpoint::discardResponseLeftovers() {
    UniqueFd drain(EndpointNode::openFifo(responsePath_, O_RDONLY, responseNode_));
    char buffer[4096];
    while (drain.valid() && ::read(drain.get(), buffer, sizeof buffer) > 0) {
    }
}

void PipeEndpoint::writeAnswer(const std::string& answer, Clock::time_point requestEnd) {
    // The client waits clientWait for its answer; after that nobody (or the next client) reads the
    // response pipe, so a late answer is dropped rather than handed to someone else.
    auto deadline = requestEnd + limits_.clientWait;
    while (!responseReaderPresent()) {
        if (Clock::now() >= deadline || server_.isStopping()) {
            if (server_.mayLog(RequestOrigin::unknown()))
                wxLogMessage("IPC Server dropped an answer: the client stopped waiting");
            return;
        }
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 5);
    }
    auto idle = server_.isStopping() ? limits_.stopGrace : limits_.clientWait;
    size_t written = 0;
    if (!EndpointIo::writeAll(responseWriter_.get(), answer, idle, -1, false, &written)) {
        wxLogMessage("IPC Server fwrite failed (%d bytes written, %d expected), error %lu (%s)",
                     static_cast<int>(written), static_cast<int>(answer.size()), errorNumber(), errorText());
        discardResponseLeftovers();  // the client left mid-answer: its rest must not reach the next one
    }
}
