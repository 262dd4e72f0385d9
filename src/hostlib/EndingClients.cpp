/*
 * Keeps the child processes that are being ended until each exit is collected, killing any that
 * outlive their deadline. add() records a child with its process descriptor (or -1) and deadline,
 * and the first add() creates a non-blocking wake pipe and starts the one worker thread. That
 * thread loops holding mutex_: it collects ended children, kills those past their deadline (or all
 * of them while finishing_ is set), and notifies collected_ when the list is empty. It then polls
 * the wake pipe and the descriptors without the lock, for waitMs(). finishNow() and the destructor
 * both wait for the list to empty, through collected_ and join() respectively.
 */
#include "hostlib/EndingClients.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv {

namespace {
// How often a child is looked at when the kernel cannot say when it ends, and after its kill.
constexpr int kLookMs = 10;

// A kernel without pidfd_open makes the call return -1, as does the build without the number; such
// a child is then looked at every kLookMs instead of waking the poll.
int openEndFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// True once the child has ended and its exit is collected (or it is no child of ours any more).
bool collected(pid_t pid) {
    // The call is retried on EINTR. A result of 0 means the child still runs; ECHILD counts as
    // collected so that the entry is dropped rather than kept forever.
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result == pid || (result < 0 && errno == ECHILD);
}
}  // namespace

EndingClients& endingClients() {
    static EndingClients clients;
    return clients;
}

EndingClients::~EndingClients() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

void EndingClients::add(pid_t pid, Clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back(Child{pid, openEndFd(pid), deadline, false});
    // Only the first add() starts the thread. If pipe2 fails, both ends stay -1: wake() does
    // nothing, poll skips the negative descriptor and waitMs() falls back to kLookMs.
    if (!thread_.joinable()) {
        if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
        thread_ = std::thread(&EndingClients::run, this);
    }
    wake();
}

void EndingClients::finishNow() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (children_.empty()) return;
    finishing_ = true;
    wake();
    // finishing_ makes the thread's next collectAndKill() kill every child at once; the wait ends
    // when run() notifies on an empty list.
    collected_.wait(lock, [this] { return children_.empty(); });
    finishing_ = false;
}

size_t EndingClients::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return children_.size();
}

void EndingClients::wake() {
    // The pipe is non-blocking, so a full pipe makes write fail instead of blocking, and a pipe
    // that is already full has a byte pending to wake the poll anyway.
    if (wakeFds_[1] < 0) return;
    const char byte = 0;
    ssize_t written;
    do {
        written = ::write(wakeFds_[1], &byte, 1);
    } while (written < 0 && errno == EINTR);
}

void EndingClients::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        collectAndKill(finishing_);
        if (children_.empty()) collected_.notify_all();
        if (stopping_ && children_.empty()) return;
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}};
        for (const Child& child : children_)
            if (child.endFd >= 0) fds.push_back({child.endFd, POLLIN, 0});
        const int timeout = waitMs();
        // The lock is dropped for the poll so that add(), count() and finishNow() are not held up
        // while the thread sleeps.
        lock.unlock();
        if (::poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN)) {
            char bytes[64];
            // Draining every pending byte keeps the next poll from returning at once for wakes it
            // has already handled.
            while (::read(wakeFds_[0], bytes, sizeof bytes) > 0) {
            }
        }
        lock.lock();
    }
}

void EndingClients::collectAndKill(bool now) {
    const Clock::time_point at = Clock::now();
    for (auto it = children_.begin(); it != children_.end();) {
        if (collected(it->pid)) {
            if (it->endFd >= 0) ::close(it->endFd);
            it = children_.erase(it);
            continue;
        }
        // The killed flag sends SIGKILL once; later passes only wait for the exit.
        if (!it->killed && (now || at >= it->deadline)) {
            ::kill(it->pid, SIGKILL);  // a child of ours whose exit is not collected: its id is still its own
            it->killed = true;
        }
        ++it;
    }
}

// Example: two children with descriptors and deadlines 250.4 ms and 3 s away give ceil 251 and
// 3000, so the wait is 251. A deadline already past gives 0, and killed children with descriptors
// add nothing.
int EndingClients::waitMs() const {
    if (wakeFds_[0] < 0) return kLookMs;
    long wait = -1;
    const Clock::time_point now = Clock::now();
    for (const Child& child : children_) {
        long childWait;
        if (child.endFd < 0)
            childWait = kLookMs;
        else if (child.killed)
            continue;  // its process descriptor wakes the poll when it has ended
        else
            childWait = std::max<long>(
                0, long(std::chrono::ceil<std::chrono::milliseconds>(child.deadline - now).count()));
        wait = wait < 0 ? childWait : std::min(wait, childWait);
    }
    // With no child contributing, wait stays -1 and min keeps it -1, so the poll waits without
    // limit; otherwise the wait is capped at 60 s.
    return int(std::min<long>(wait, 60000));
}

}  // namespace qv
