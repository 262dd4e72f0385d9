/*
 * Wraps a named std::thread with an `ended_` flag that the body sets under the mutex when it
 * finishes, so waitEnded can give up after a timeout, while join() still waits without limit.
 */
#include "driver/DriverThread.h"

#include <system_error>

bool DriverThread::start(ThreadRole role, std::function<void()> body) {
    join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
    }
    try {
        thread_ = ThreadName::start(role, [this, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            endedCondition_.notify_all();
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        return false;
    }
    return true;
}

bool DriverThread::waitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return endedCondition_.wait_for(lock, timeout, [this] { return ended_; });
}

void DriverThread::join() {
    if (thread_.joinable()) thread_.join();
}
