// ActionMarks: what the actions of timers did, in order: each leaves a mark (from any thread), and a test
// waits for a number of them; and the name of the thread an action runs on.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace testsupport {

class ActionMarks {
public:
    void add(char mark) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += mark;
        changed_.notify_all();
    }
    // Waits until `length` marks are there (at most 10 s); the marks then.
    std::string waitFor(size_t length) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.size() >= length; });
        return text_;
    }
    // The name of the calling thread.
    static std::string threadName() {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return name;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

}  // namespace testsupport
