#include "link/LinkTimer.h"

// Each arm holds the lock while the timer is made, so that an action due at once finds its id in place.

bool LinkTimer::once(LinkTimers::Clock::duration delay, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t generation = nextArm();
    if (generation == 0) return false;
    // Free again before the action runs, so that the action may arm it anew.
    id_ = timers_.once(delay, [this, generation, action = std::move(action)] {
        ran(generation);
        action();
    });
    return id_ != 0;
}

bool LinkTimer::every(LinkTimers::Clock::duration period, std::function<bool()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t generation = nextArm();
    if (generation == 0) return false;
    id_ = timers_.every(period, [this, generation, action = std::move(action)] {
        if (action()) return true;
        ran(generation);
        return false;
    });
    return id_ != 0;
}

uint64_t LinkTimer::nextArm() { return stopped_ || id_ != 0 ? 0 : ++generation_; }

void LinkTimer::ran(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) id_ = 0;
}

bool LinkTimer::armed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_ != 0;
}

void LinkTimer::stop() {
    LinkTimers::Id id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        id = id_;
        id_ = 0;
    }
    timers_.cancel(id);
}
