// SignalWatcher: turns SIGTERM into a call on an ordinary thread.
//
// The signal handler only writes one byte to a pipe (async-signal-safe); the watcher's own thread reads it
// and calls the callback, which may allocate, lock and post events. Owned by its creator; stop() (or the
// destructor) stops and joins the thread. Only one watcher may be started per process.
//
// catchSignal() may come before start(): a SIGTERM that arrives in between waits in the pipe and is
// answered once the thread runs (the callback's target may not be whole yet while the program is built).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void()> onTerminate);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Installs the SIGTERM handler (once). Returns false when the pipe cannot be made.
    bool catchSignal();
    // Installs the handler if that was not done, and starts the thread. Returns false when the pipe cannot
    // be made.
    bool start();
    void stop();

private:
    void run();

    std::function<void()> onTerminate_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    int pipe_[2] = {-1, -1};
};
