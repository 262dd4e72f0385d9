#include "link/LinkTimers.h"

#include <utility>

LinkTimers::LinkTimers() : ownService_(std::make_unique<TimerService>()), service_(*ownService_) {}

LinkTimers::LinkTimers(TimerService& service) : service_(service) {}

bool LinkTimers::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
    }
    return !ownService_ || ownService_->start();
}

void LinkTimers::stop() {
    std::unordered_map<Id, TimerService::Timer> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        ended.swap(timers_);
    }
    ended.clear();  // outside the lock: each waits for its action when that runs
    if (ownService_) ownService_->stop();
}

LinkTimers::Id LinkTimers::once(Clock::duration delay, std::function<void()> action) {
    return add(delay, [action = std::move(action)] {
        action();
        return false;
    });
}

LinkTimers::Id LinkTimers::every(Clock::duration period, std::function<bool()> action) {
    return add(period, std::move(action));
}

LinkTimers::Id LinkTimers::add(Clock::duration period, std::function<bool()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return 0;
    const Id id = nextId_++;
    // Made under the lock: a timer that runs out at once forgets itself only once it is in the table.
    TimerService::Timer timer = service_.every(period, [this, id, action = std::move(action)] {
        const bool again = action();
        if (!again) cancel(id);  // it ran out: its own timer dropped, its run goes on to its end
        return again;
    });
    if (!timer) return 0;  // the service has stopped
    timers_.emplace(id, std::move(timer));
    return id;
}

void LinkTimers::cancel(Id id) {
    if (id == 0) return;
    TimerService::Timer ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto timer = timers_.find(id);
        if (timer == timers_.end()) return;
        ended = std::move(timer->second);
        timers_.erase(timer);
    }
    // `ended` goes here, outside the lock: it waits for the end of a run under way on the service's thread.
}

size_t LinkTimers::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}
