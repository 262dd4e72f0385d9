// SignalWatcher: turns the signals that ask the program to end (SIGTERM, SIGINT, SIGHUP) into a call on an
// ordinary thread.
//
// The signal handler only writes the signal's number, one byte, to a pipe (async-signal-safe); the watcher's
// own thread reads it and calls the callback with that number, and the callback may allocate, lock and post
// events. Owned by its creator; stop() (or the destructor) stops and joins the thread. Only one watcher may
// be started per process.
//
// catchSignal() may come before start(): a signal that arrives in between waits in the pipe and is answered
// once the thread runs (the callback's target may not be whole yet while the program is built). A signal
// not caught keeps its default action.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void(int signalNumber)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Installs the handler for `signalNumber` (SIGTERM, SIGINT or SIGHUP; again is harmless). Returns false
    // when the pipe cannot be made or the signal is none of these.
    bool catchSignal(int signalNumber);
    // Starts the thread. Returns false when the pipe cannot be made.
    bool start();
    void stop();

    // "SIGTERM", "SIGINT", "SIGHUP"; "signal <n>" for another.
    static std::string nameOf(int signalNumber);

private:
    bool makePipe();
    void run();

    std::function<void(int)> onSignal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    int pipe_[2] = {-1, -1};
};
