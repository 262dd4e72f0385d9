/*
 * Wraps poll so that every wait ends in one of four ways: readiness, a passed deadline, a readable
 * wake descriptor, or a failure. writeAll loops over partial writes and EAGAIN, parking in that
 * wait with a fresh `idle` deadline after each stall. SigpipeBlock masks SIGPIPE around pipe
 * writes and drains any pending one before the old mask comes back.
 */
#include "entry/EndpointIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The poll time-out for a deadline: -1 (no time-out) for Clock::time_point::max(), else the milliseconds
// left, rounded up so that the wait does not end just before the deadline, and at most INT_MAX.
int pollTimeoutMs(EndpointIo::Clock::time_point deadline) {
    if (deadline == EndpointIo::Clock::time_point::max()) return -1;
    // Rounding up keeps the wait from ending just short of the deadline. For example, 1.2 ms left
    // becomes 2 ms, not 1. A deadline already passed gives 0, which makes poll a plain check.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - EndpointIo::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}
}  // namespace

EndpointIo::Wait EndpointIo::waitFor(int fd, short events, Clock::time_point deadline, int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int count = wakeFd >= 0 ? 2 : 1;
        int ready = ::poll(fds, count, pollTimeoutMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        // The wake descriptor is tested first, so a shutdown wins even when `fd` is ready in the
        // same poll.
        if (count == 2 && fds[1].revents) return Wait::Woken;
        if (fds[0].revents & POLLNVAL) {
            errno = EBADF;
            return Wait::Failed;
        }
        if (fds[0].revents) return Wait::Ready;
        // A poll that returned with nothing set before the clock reaches the deadline just polls
        // again.
        if (Clock::now() >= deadline) return Wait::TimedOut;
    }
}

bool EndpointIo::writeAll(int fd, const std::string& data, std::chrono::milliseconds idle, int wakeFd, bool isSocket,
                          size_t* written) {
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = isSocket ? ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Wait wait = waitFor(fd, POLLOUT, Clock::now() + idle, wakeFd);
            if (wait == Wait::Ready) continue;
            // Failed keeps the errno that poll left.
            errno = wait == Wait::TimedOut ? ETIMEDOUT : wait == Wait::Woken ? ECANCELED : errno;
        }
        ok = false;
        break;
    }
    if (written) *written = done;
    return ok;
}

EndpointIo::SigpipeBlock::SigpipeBlock() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
    wasBlocked_ = sigismember(&previous_, SIGPIPE) == 1;
}

EndpointIo::SigpipeBlock::~SigpipeBlock() {
    if (wasBlocked_) return;
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    timespec zero = {0, 0};
    int saved = errno;
    // Takes every pending SIGPIPE with a zero time-out, so unmasking does not deliver one. errno
    // is saved because sigtimedwait sets EAGAIN once none is left.
    while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
    errno = saved;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
