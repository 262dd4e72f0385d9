#include "link/LinkTimer.h"

#include <utility>

// Each arm holds the lock while the service's timer is made, so that an action due at once finds its arm in
// place. A Timer is always dropped outside the lock: a drop from another thread waits for its run.

bool LinkTimer::once(Clock::duration delay, std::function<void()> action) {
    TimerService::Timer spent;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || armed_) return false;
    const uint64_t generation = generation_ + 1;
    // Free again before the action runs, so that the action may arm it anew.
    return arm(delay, [this, generation, action = std::move(action)] {
        freed(generation);
        action();
        ended(generation);
        return false;
    }, spent);
}

bool LinkTimer::every(Clock::duration period, std::function<bool()> action) {
    TimerService::Timer spent;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || armed_) return false;
    const uint64_t generation = generation_ + 1;
    return arm(period, [this, generation, action = std::move(action)] {
        if (action()) return true;
        freed(generation);
        ended(generation);
        return false;
    }, spent);
}

// A Timer still held here while not armed belongs to a run under way (a once action that was freed): it is
// kept aside until that run drops it, so that this arm does not wait for it.
bool LinkTimer::arm(Clock::duration period, std::function<bool()> action, TimerService::Timer& spent) {
    ++generation_;
    if (timer_) {
        spent = std::move(retired_);  // empty: one run ends before the next starts
        retired_ = std::move(timer_);
        retiredGeneration_ = generation_ - 1;
    }
    timer_ = service_.every(period, std::move(action));
    armed_ = bool(timer_);
    return armed_;
}

void LinkTimer::freed(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) armed_ = false;
}

void LinkTimer::ended(uint64_t generation) {
    TimerService::Timer gone;  // dropped after the lock, on the timer thread: its own run, no wait
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_ && !armed_) {
        gone = std::move(timer_);
    } else if (generation == retiredGeneration_) {
        gone = std::move(retired_);
        retiredGeneration_ = 0;
    }
}

bool LinkTimer::armed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return armed_;
}

void LinkTimer::stop() {
    TimerService::Timer current, retired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        armed_ = false;
        current = std::move(timer_);
        retired = std::move(retired_);
    }
    // Here, outside the lock: each waits for the end of its run under way.
}
