// HeldRun: an action that holds its run open until released, for the drops of a timer that meet a run under
// way; and the check that such a drop, made on another thread, returns only once the run has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace testsupport {

class HeldRun {
public:
    // The action's body: marks the run as under way and waits for release(); ended() is true after.
    void hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        ended_ = true;
    }
    bool waitRunning() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool ended() const { return ended_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false, released_ = false;
    std::atomic<bool> ended_{false};
};

// With `held`'s run under way, runs `drop` on another thread; once `takenOff` says the timer is off, the drop
// must not have returned yet (the action still runs); after the release it returns, the run ended first.
inline ::testing::AssertionResult dropWaitsForTheRun(HeldRun& held, const std::function<void()>& drop,
                                                     const std::function<bool()>& takenOff) {
    if (!held.waitRunning()) return ::testing::AssertionFailure() << "the action never ran";
    std::atomic<bool> dropReturned{false};
    bool endedBeforeTheDropReturned = false;
    std::thread dropper([&] {
        drop();
        endedBeforeTheDropReturned = held.ended();
        dropReturned = true;
    });
    const bool off = waitFor(takenOff, std::chrono::seconds(10));
    const bool returnedEarly = dropReturned.load();
    held.release();
    dropper.join();
    if (!off) return ::testing::AssertionFailure() << "the drop never took the timer off";
    if (returnedEarly) return ::testing::AssertionFailure() << "the drop returned while the action still ran";
    if (!endedBeforeTheDropReturned) return ::testing::AssertionFailure() << "the drop returned before the run's end";
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
