/*
 * Connects signal handlers to a watcher thread through one non-blocking pipe: onSignal writes the
 * signal number as one byte to the write end named by gWakeFd, and run() reads the bytes and calls
 * onSignal_ for each one except kStopByte, which stop() writes to wake it.
 */
#include "platform/SignalWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/ThreadName.h"

namespace {
std::atomic<int> gWakeFd{-1};
constexpr char kStopByte = 0;  // no signal has the number 0

bool watched(int signalNumber) { return signalNumber == SIGTERM || signalNumber == SIGINT || signalNumber == SIGHUP; }

void onSignal(int signalNumber) {
    // The write may change errno in the code the signal interrupted, so it is restored.
    int saved = errno;
    int fd = gWakeFd.load();
    if (fd >= 0) {
        char byte = static_cast<char>(signalNumber);
        // The write end is non-blocking, so with a full pipe the byte is lost instead of the
        // handler hanging.
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}
}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {}

SignalWatcher::~SignalWatcher() { stop(); }

std::string SignalWatcher::nameOf(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signalNumber);
    }
}

bool SignalWatcher::makePipe() {
    if (pipe_[0] >= 0) return true;
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gWakeFd.store(pipe_[1]);
    return true;
}

bool SignalWatcher::catchSignal(int signalNumber) {
    if (!watched(signalNumber) || !makePipe()) return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets restartable system calls that the signal interrupts elsewhere resume instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
    return true;
}

bool SignalWatcher::start() {
    if (thread_.joinable()) return true;
    if (!makePipe()) return false;
    thread_ = ThreadName::start(ThreadRole::Signals, [this] { run(); });
    return true;
}

// Sleeps in poll without a time-out: a signal and stop() both write to the pipe. Each byte is one signal.
void SignalWatcher::run() {
    while (!stopping_.load()) {
        pollfd entry = {pipe_[0], POLLIN, 0};
        int ready = poll(&entry, 1, -1);
        if (ready <= 0) continue;
        char buffer[16];
        ssize_t got = read(pipe_[0], buffer, sizeof buffer);
        // A failed read leaves got negative, so no byte is handled; bytes still unhandled once
        // stopping_ is set are dropped.
        for (ssize_t i = 0; i < got && !stopping_.load(); ++i)
            if (buffer[i] != kStopByte) onSignal_(static_cast<unsigned char>(buffer[i]));
    }
}

void SignalWatcher::stop() {
    if (pipe_[0] < 0) return;
    if (thread_.joinable()) {
        stopping_.store(true);
        const char byte = kStopByte;
        ssize_t ignored = write(pipe_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    // Cleared before the close, so a late handler cannot write to a closed or reused descriptor.
    gWakeFd.store(-1);
    // The handlers stay installed and do nothing now: a late signal during the exit is ignored.
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
}
