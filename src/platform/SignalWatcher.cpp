#include "platform/SignalWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/ThreadName.h"

namespace {
std::atomic<int> gWakeFd{-1};

void onSigterm(int) {
    int saved = errno;
    int fd = gWakeFd.load();
    if (fd >= 0) {
        char byte = 'T';
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}
}  // namespace

SignalWatcher::SignalWatcher(std::function<void()> onTerminate) : onTerminate_(std::move(onTerminate)) {}

SignalWatcher::~SignalWatcher() { stop(); }

bool SignalWatcher::catchSignal() {
    if (pipe_[0] >= 0) return true;
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gWakeFd.store(pipe_[1]);
    struct sigaction action = {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

bool SignalWatcher::start() {
    if (thread_.joinable()) return true;
    if (!catchSignal()) return false;
    thread_ = ThreadName::start(ThreadRole::Signals, [this] { run(); });
    return true;
}

// Sleeps in poll without a time-out: a signal and stop() both write to the pipe.
void SignalWatcher::run() {
    while (!stopping_.load()) {
        pollfd entry = {pipe_[0], POLLIN, 0};
        int ready = poll(&entry, 1, -1);
        if (ready <= 0) continue;
        char buffer[16];
        ssize_t got = read(pipe_[0], buffer, sizeof buffer);
        if (got > 0 && !stopping_.load()) onTerminate_();
    }
}

void SignalWatcher::stop() {
    if (pipe_[0] < 0) return;
    if (thread_.joinable()) {
        stopping_.store(true);
        const char byte = 'S';
        ssize_t ignored = write(pipe_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    gWakeFd.store(-1);
    // The handler stays installed and does nothing now: a late SIGTERM during the exit is ignored.
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
}
