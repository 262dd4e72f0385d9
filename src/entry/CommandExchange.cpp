#include "entry/CommandExchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "entry/ProcessPlatform.h"
#include "entry/EndpointIo.h"
#include "entry/EndpointNode.h"
#include "entry/EndpointPaths.h"
#include "entry/PipeKeyFile.h"
#include "entry/SealedAnswerPicker.h"
#include "entry/UniqueFd.h"

const char* const CommandExchange::notRunning =
    "An existing client is not running. Start the client first so it can be connected to";
const char* const CommandExchange::socketBusy = "ERROR: too many local connections are open; try again later";

namespace {
using Clock = std::chrono::steady_clock;
constexpr char kResponseTerminator = 0x01;
constexpr char kRequestTerminator = 0x04;
constexpr size_t kReadPiece = 512;
constexpr std::chrono::milliseconds kConnectWait{2000};
const char* const kTimedOut = "IPC client timeout waiting for server...";

// A node that only this user or root can have made: our commands may carry passwords, and an answer
// from someone else's node must not be taken for the client's.
bool ownedBySafeUser(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

// `text` with " <errno> (<description>)" of the current errno appended.
std::string withErrno(const char* text) {
    const int saved = errno;
    return std::string(text) + " " + std::to_string(static_cast<unsigned long>(saved)) + " (" + std::strerror(saved) +
           ")";
}

// Holds flock on the senders' lock file, which the server makes in its socket directory, for one
// exchange. No lock file, or one that is not the server's (not a regular file of root or this user in a
// directory of root or this user), leaves the exchange unlocked; a lock held by another sender is waited
// for at most `wait`.
class ExchangeLock {
public:
    enum class State { Held, Unavailable, TimedOut };

    ExchangeLock(const std::string& dir, const std::string& path, std::chrono::milliseconds wait) {
        struct stat dirStat, st;
        if (::lstat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode) || !ownedBySafeUser(dirStat)) return;
        fd_.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ownedBySafeUser(st)) {
            fd_.reset();
            return;
        }
        auto deadline = Clock::now() + wait;
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (Clock::now() >= deadline) {
                state_ = State::TimedOut;
                return;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 10);
        }
        state_ = State::Held;
    }
    ~ExchangeLock() {
        if (state_ == State::Held) ::flock(fd_.get(), LOCK_UN);
    }
    State state() const { return state_; }

private:
    UniqueFd fd_;
    State state_ = State::Unavailable;
};

// Reads the response pipe until the terminator (a plain request's answer). True with the bytes before it.
// A close seen before any byte came is the previous exchange's writer leaving (the sender before us returns
// at its terminator, a moment before the server closes): the pipe is opened afresh and the wait goes on.
bool readAnswer(const std::string& path, const NodeId& node, UniqueFd& reader, std::string* bytes, std::string* error) {
    int fd = reader.get();
    Clock::time_point deadline = Clock::now() + CommandExchange::answerWait;
    char piece[kReadPiece];
    for (;;) {
        EndpointIo::Wait wait = EndpointIo::waitFor(fd, POLLIN, deadline);
        if (wait == EndpointIo::Wait::TimedOut) {
            *error = kTimedOut;
            return false;
        }
        if (wait != EndpointIo::Wait::Ready) {
            *error = "IPC client unknown error";
            return false;
        }
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            bytes->append(piece, static_cast<size_t>(n));
            if (bytes->back() == kResponseTerminator) {
                bytes->pop_back();
                return true;
            }
            deadline = Clock::now() + CommandExchange::answerWait;  // the answer is flowing
            continue;
        }
        if (n == 0 && bytes->empty()) {
            reader.reset(EndpointNode::openFifo(path, O_RDONLY, node));
            fd = reader.get();
            if (fd >= 0) continue;
            *error = withErrno("IPC client, server response open failed, error");
            return false;
        }
        if (n == 0) {
            *error = "Error, IPC pipe was broken before finishing read";
            return false;
        }
        if (errno == EAGAIN || errno == EINTR) continue;
        *error = withErrno("IPC read failed, error");
        return false;
    }
}

// Reads the response pipe until the answer sealed for this request has come; every other answer is read past.
// The answer has answerWait to begin; bytes that may be it keep the wait going, others do not, and the
// whole read ends at socketWait. A writer that leaves (all writers closed) ends no wait: the pipe is opened
// afresh, and a sealed-looking answer cut short is dropped.
bool readSealedAnswer(const std::string& path, const NodeId& node, UniqueFd& reader, SealedAnswerPicker& picker,
                      std::string* answer, std::string* error) {
    const Clock::time_point start = Clock::now(), end = start + CommandExchange::socketWait;
    Clock::time_point deadline = start + CommandExchange::answerWait;
    char piece[4096];
    for (;;) {
        EndpointIo::Wait wait = EndpointIo::waitFor(reader.get(), POLLIN, std::min(deadline, end));
        if (wait == EndpointIo::Wait::TimedOut) {
            *error = kTimedOut;
            return false;
        }
        if (wait != EndpointIo::Wait::Ready) {
            *error = "IPC client unknown error";
            return false;
        }
        ssize_t n = ::read(reader.get(), piece, sizeof piece);
        if (n > 0) {
            if (picker.feed(piece, static_cast<size_t>(n), answer)) return true;
            if (picker.collecting()) deadline = Clock::now() + CommandExchange::answerWait;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            *error = withErrno("IPC read failed, error");
            return false;
        }
        picker.restart();
        reader.reset(EndpointNode::openFifo(path, O_RDONLY, node));
        if (!reader.valid()) {
            *error = withErrno("IPC client, server response open failed, error");
            return false;
        }
    }
}
}  // namespace

bool CommandExchange::send(const std::string& command, bool socketOnly, std::string* answer, std::string* error) {
    if (socketOnly) return viaSocket(command, answer, error);
    std::string socketAnswer, socketError;
    switch (overSocket(command, &socketAnswer, &socketError)) {
        case SocketResult::Answered:
            answer->swap(socketAnswer);
            return true;
        case SocketResult::Failed:  // it may have run: not sent again
            *error = socketError;
            return false;
        case SocketResult::Unreachable:
            break;
    }
    if (viaPipes(command, answer, error)) return true;
    // A socket that had no place, and no pipes either: its answer is the better news.
    if (socketAnswer == socketBusy) {
        answer->swap(socketAnswer);
        return true;
    }
    return false;
}

bool CommandExchange::viaPipes(const std::string& command, std::string* answer, std::string* error) {
    const std::string requestPath = platform.requestPipePath;
    const std::string responsePath = platform.responsePipePath;
    struct stat st;
    if (::lstat(requestPath.c_str(), &st) != 0) {
        *error = errno == ENOENT ? std::string(notRunning) : withErrno("IPC stat failed, error");
        return false;
    }
    if (!S_ISFIFO(st.st_mode) || !ownedBySafeUser(st)) {
        *error = notRunning;
        return false;
    }
    const NodeId requestNode{st.st_dev, st.st_ino};
    NodeId responseNode;
    struct stat responseStat;
    if (::lstat(responsePath.c_str(), &responseStat) == 0) {
        if (!S_ISFIFO(responseStat.st_mode) || !ownedBySafeUser(responseStat)) {
            *error = notRunning;
            return false;
        }
        responseNode = NodeId{responseStat.st_dev, responseStat.st_ino};
    }
    AnswerSeal::Key key;
    std::string unusable;
    const PipeKeyFile::Found found = PipeKeyFile::find(platform.socketDirPath, st.st_uid, &key, &unusable);
    if (found == PipeKeyFile::Found::Unusable) {
        // The client seals its answers and this sender cannot, or the client's own directory is not there
        // (another user's node, or root's beside a client of another user): any plain answer on the shared
        // response pipe could be a forgery.
        *error = "ERROR: the command is not sent over the named pipes, where its answer could be forged: " + unusable;
        return false;
    }
    const std::string nonce = found == PipeKeyFile::Found::Key ? AnswerSeal::newNonce() : "";
    const bool sealed = !nonce.empty();
    ExchangeLock lock(platform.socketDirPath, EndpointPaths::pipeLockIn(platform.socketDirPath), lockWait);
    if (lock.state() == ExchangeLock::State::TimedOut && !sealed) {
        // Held for longer than a quick exchange takes: another sender waits for a slow answer (or does
        // not play by the rules). The socket serves every sender on its own connection.
        return viaSocket(command, answer, error);
    }
    EndpointIo::SigpipeBlock noSigpipe;
    // The line end ends the request; one write up to the pipe's atomic size never mixes with another's.
    const std::string request = (sealed ? AnswerSeal::sealedRequest(nonce, command) : command) + "\n";
    {
        UniqueFd writer(EndpointNode::openFifo(requestPath, O_WRONLY, requestNode));
        if (!writer.valid()) {
            *error = "No response from IPC server";
            return false;
        }
        size_t written = 0;
        if (!EndpointIo::writeAll(writer.get(), request, answerWait, -1, false, &written)) {
            const int saved = errno;
            *error = "IPC client write request failed (" + std::to_string(written) + " bytes written, " +
                     std::to_string(request.size()) + " expected), error " +
                     std::to_string(static_cast<unsigned long>(saved)) + " (" + std::strerror(saved) + ")";
            return false;
        }
    }  // the close ends the request
    UniqueFd reader(EndpointNode::openFifo(responsePath, O_RDONLY, responseNode));
    if (!reader.valid()) {
        *error = withErrno("IPC client, server response open failed, error");
        return false;
    }
    std::string bytes;
    if (sealed) {
        SealedAnswerPicker picker(key, nonce, command);
        if (!readSealedAnswer(responsePath, responseNode, reader, picker, &bytes, error)) return false;
    } else if (!readAnswer(responsePath, responseNode, reader, &bytes, error)) {
        return false;
    }
    answer->swap(bytes);
    return true;
}

bool CommandExchange::viaSocket(const std::string& command, std::string* answer, std::string* error) {
    std::string bytes;
    const SocketResult result = overSocket(command, &bytes, error);
    if (result == SocketResult::Unreachable && bytes != socketBusy) return false;
    if (result == SocketResult::Failed) return false;
    answer->swap(bytes);  // the busy refusal too: it is the server's answer
    return true;
}

CommandExchange::SocketResult CommandExchange::overSocket(const std::string& command, std::string* answer,
                                                          std::string* error) {
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
        *error = withErrno("ERROR: IPC client AF_UNIX socket error");
        return SocketResult::Unreachable;
    }
    const std::string path = EndpointPaths::socketIn(platform.socketDirPath);
    struct stat dirStat, socketStat;
    if (::lstat(platform.socketDirPath, &dirStat) == 0 && ::lstat(path.c_str(), &socketStat) == 0 &&
        !(S_ISDIR(dirStat.st_mode) && ownedBySafeUser(dirStat) && S_ISSOCK(socketStat.st_mode) &&
          ownedBySafeUser(socketStat))) {
        errno = ECONNREFUSED;
        *error = withErrno("ERROR: IPC client AF_UNIX connect error");
        return SocketResult::Unreachable;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), 103);
    // A server too busy to take the connection within connectWait is as good as absent.
    const timeval connectTimeout{static_cast<time_t>(kConnectWait.count() / 1000),
                                 static_cast<suseconds_t>(kConnectWait.count() % 1000 * 1000)};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &connectTimeout, sizeof connectTimeout);
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // No socket, or nobody behind it: say so first, the connect error after it.
        const bool nobody = errno == ENOENT || errno == ECONNREFUSED;
        *error = withErrno("IPC client AF_UNIX connect error");
        *error = nobody ? std::string("ERROR: ") + notRunning + " (" + *error + ")" : "ERROR: " + *error;
        return SocketResult::Unreachable;
    }
    int flags = ::fcntl(sock.get(), F_GETFL);
    ::fcntl(sock.get(), F_SETFL, flags | O_NONBLOCK);
    size_t written = 0;
    if (!EndpointIo::writeAll(sock.get(), command, socketWait, -1, true, &written)) {
        *error = withErrno("ERROR: IPC AF_UNIX client write error");
        return SocketResult::Failed;
    }
    if (!EndpointIo::writeAll(sock.get(), std::string(1, kRequestTerminator), socketWait, -1, true, &written)) {
        *error = withErrno("ERROR: IPC AF_UNIX client writing delim error");
        return SocketResult::Failed;
    }
    std::string bytes;
    char piece[kReadPiece];
    Clock::time_point deadline = Clock::now() + socketWait;
    for (;;) {
        EndpointIo::Wait wait = EndpointIo::waitFor(sock.get(), POLLIN, deadline);
        if (wait == EndpointIo::Wait::TimedOut) {
            *error = std::string("ERROR: ") + kTimedOut;
            return SocketResult::Failed;
        }
        if (wait != EndpointIo::Wait::Ready) break;
        ssize_t n = ::recv(sock.get(), piece, sizeof piece, 0);
        if (n > 0) {
            bytes.append(piece, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            // A busy server closes at once after its refusal; the refusal may come with a reset.
            if (bytes == socketBusy) break;
            *error = withErrno("ERROR: the local connection broke before the answer, error");
            return SocketResult::Failed;
        }
        break;  // closed by the server: the answer is what arrived
    }
    answer->swap(bytes);
    return *answer == socketBusy ? SocketResult::Unreachable : SocketResult::Answered;
}
