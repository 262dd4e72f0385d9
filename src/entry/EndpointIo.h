// EndpointIo: bounded waits and writes on the descriptors of the command interface (pipes and local
// sockets), each of which can also be cut short by a wake descriptor that turns readable at shutdown.
// Threading: stateless; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <signal.h>

class EndpointIo {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Ready, TimedOut, Woken, Failed };
    static constexpr Clock::time_point forever() { return Clock::time_point::max(); }

    // Waits until `fd` reports one of `events` (or an error/hang-up), the deadline passes, or `wakeFd`
    // (ignored when -1) turns readable; one sleep with no time-out when `deadline` is `forever()`, so an
    // idle wait costs no wake-ups. Failed leaves errno set.
    static Wait waitFor(int fd, short events, Clock::time_point deadline, int wakeFd = -1);

    // Writes all of `data` to a non-blocking descriptor, waiting at most `idle` for each bit of progress.
    // Sockets are written with MSG_NOSIGNAL. Returns true when everything was written; `written` gets
    // the byte count either way; errno tells the failure (ETIMEDOUT for a time-out, ECANCELED when woken).
    static bool writeAll(int fd, const std::string& data, std::chrono::milliseconds idle, int wakeFd, bool isSocket,
                         size_t* written);

    // Blocks SIGPIPE in the calling thread for the guard's life, so that writing to a pipe whose reader is
    // gone fails with EPIPE instead of ending the process; a SIGPIPE raised meanwhile is discarded.
    class SigpipeBlock {
    public:
        SigpipeBlock();
        ~SigpipeBlock();
        SigpipeBlock(const SigpipeBlock&) = delete;
        SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    private:
        sigset_t previous_;
        bool wasBlocked_ = false;
    };
};
