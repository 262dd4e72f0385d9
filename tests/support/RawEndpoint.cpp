/*
 * Raw clients of the command interface over a pair of named pipes or a Unix socket. Each exchange
 * computes one deadline at its start, so writing and reading share the whole time-out.
 * waitReadable turns the time left into a poll time-out and answers false once none is left.
 */
#include "support/RawEndpoint.h"

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

bool waitReadable(int fd, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also stops when less than a millisecond remains, instead of passing poll 0 or a negative,
    // unbounded wait.
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left)) > 0;
}
}  // namespace

std::string RawEndpoint::pipeExchange(const std::string& requestPipe, const std::string& responsePipe,
                                      const std::string& request, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader has it open, rather
    // than blocking.
    int writer = ::open(requestPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) return "<no reader>";
    size_t done = 0;
    while (done < request.size() && Clock::now() < deadline) {
        // A full pipe makes write fail; the loop sleeps 1 ms and retries until the deadline, so a
        // request can be sent only in part.
        ssize_t n = ::write(writer, request.data() + done, request.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else ::usleep(1000);
    }
    ::close(writer);
    // The request end is already closed here, so the server has seen end of input before the
    // response pipe is opened.
    int reader = ::open(responsePipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return "<no response pipe>";
    std::string bytes;
    char buffer[512];
    while (waitReadable(reader, deadline)) {
        ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            // 0x01 ends a response, so reading stops without waiting for the server to close.
            if (bytes.back() == '\x01') break;
        } else if (n == 0) {
            break;
        }
    }
    ::close(reader);
    return bytes;
}

int RawEndpoint::socketConnect(const std::string& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string RawEndpoint::socketExchange(const std::string& socketPath, const std::string& bytes,
                                        std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    int fd = socketConnect(socketPath);
    if (fd < 0) return "<no connect>";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    while (waitReadable(fd, deadline)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is the server closing, the normal end of an answer; an error ends it the same way.
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}
