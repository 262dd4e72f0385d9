// DriverThread: a std::thread that can be waited for with a time limit before it is joined.
// Ownership: owned by the object that starts it, which joins it before the members its body uses are gone
// (the destructor joins too, as a last resort).
// Threading: start/waitEnded/join from the owner's thread; the body runs on the new thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/ThreadName.h"

class DriverThread {
public:
    DriverThread() = default;
    DriverThread(const DriverThread&) = delete;
    DriverThread& operator=(const DriverThread&) = delete;
    ~DriverThread() { join(); }

    // Starts `body` on a new thread named after `role`; false when the thread could not be created.
    bool start(ThreadRole role, std::function<void()> body);
    // True when the thread has ended (or was never started) within `timeout`.
    bool waitEnded(std::chrono::milliseconds timeout);
    // Waits for the thread's end without limit and releases it; harmless when not started.
    void join();
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable endedCondition_;
    bool ended_ = true;
};
