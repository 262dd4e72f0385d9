#include "link/LinkTimers.h"

#include <system_error>
#include <utility>

#include "foundation/ThreadName.h"

bool LinkTimers::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable() || stopping_) return false;
    try {
        thread_ = ThreadName::start(ThreadRole::LinkTimers, &LinkTimers::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    threadId_ = thread_.get_id();
    return true;
}

void LinkTimers::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    timers_.clear();
}

LinkTimers::Id LinkTimers::once(Clock::duration delay, std::function<void()> action) {
    return add(delay, Timer{[action = std::move(action)] {
                                action();
                                return false;
                            },
                            Clock::duration::zero()});
}

LinkTimers::Id LinkTimers::every(Clock::duration period, std::function<bool()> action) {
    return add(period, Timer{std::move(action), period});
}

LinkTimers::Id LinkTimers::add(Clock::duration delay, Timer timer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return 0;
    const Id id = nextId_++;
    timers_.emplace(id, std::move(timer));
    queue_.schedule(id, Clock::now() + delay);
    wake_.notify_all();
    return id;
}

void LinkTimers::cancel(Id id) {
    if (id == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.cancel(id);
    timers_.erase(id);
    if (std::this_thread::get_id() == threadId_) return;  // the action cancels itself: it ends on its own
    ran_.wait(lock, [&] { return running_ != id; });
}

size_t LinkTimers::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

// Runs what is due, then waits for the next due time; a new timer or a stop wakes it sooner.
void LinkTimers::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const std::optional<Id> due = queue_.takeDue(Clock::now());
        if (!due) {
            const std::optional<Clock::time_point> next = queue_.nextDue();
            if (next)
                wake_.wait_until(lock, *next);
            else
                wake_.wait(lock);
            continue;
        }
        const Id id = *due;
        // The action is taken out while it runs: a cancel meanwhile drops the timer, not the running action.
        std::function<bool()> action = std::move(timers_.at(id).action);
        running_ = id;
        lock.unlock();
        const bool again = action();
        lock.lock();
        running_ = 0;
        const auto timer = timers_.find(id);
        if (timer != timers_.end()) {
            if (again && !stopping_) {
                timer->second.action = std::move(action);
                queue_.schedule(id, Clock::now() + timer->second.period);
            } else {
                timers_.erase(timer);
            }
        }
        ran_.notify_all();
    }
}
