#include "foundation/TimerService.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "foundation/ThreadName.h"

// What the service and its Timers share. Actions are let go outside the lock: what they hold may drop a
// Timer when it goes.
struct TimerService::Core {
    using Id = TimerTable::Id;
    using Action = std::function<bool()>;  // true: come again after the period

    mutable std::mutex mutex;          // guards all below; never held while an action runs
    std::condition_variable wake;      // the thread waits here for the next due time or a change
    std::condition_variable ran;       // a drop waits here for the end of the run it ends
    TimerTable table;
    std::unordered_map<Id, Action> actions;  // by id; the running one's is out while it runs
    Id nextId = 1;
    Id running = 0;
    bool stopping = false;
    std::thread::id threadId;
    std::thread thread;

    Id add(Clock::duration period, Action action) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return 0;
        const Id id = nextId++;
        table.add(id, period);
        actions.emplace(id, std::move(action));
        return id;
    }

    // The thread is woken only when the timer comes before the time it waits for.
    void arm(Id id, Clock::time_point due) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::optional<Clock::time_point> next = table.nextDue();
        if (table.arm(id, due) && (!next || due < *next)) wake.notify_all();
    }

    void remove(Id id) {
        Action gone;
        std::unique_lock<std::mutex> lock(mutex);
        table.remove(id);
        const auto found = actions.find(id);
        if (found != actions.end()) {
            gone = std::move(found->second);
            actions.erase(found);
        }
        if (std::this_thread::get_id() != threadId) ran.wait(lock, [&] { return running != id; });
        lock.unlock();
    }

    // Runs what is due, then waits for the next due time; an arm or a stop wakes it sooner.
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            const std::optional<Id> due = table.takeDue(Clock::now());
            if (!due) {
                const std::optional<Clock::time_point> next = table.nextDue();
                if (next)
                    wake.wait_until(lock, *next);
                else
                    wake.wait(lock);
                continue;
            }
            Action action = std::move(actions.at(*due));
            running = *due;
            lock.unlock();
            const bool again = action();
            lock.lock();
            running = 0;
            const bool dropped = table.ran(*due, again, Clock::now()) == TimerTable::After::Removed;
            if (!dropped) actions.at(*due) = std::move(action);
            ran.notify_all();
            if (dropped) {  // dropped while it ran: let it go without the lock
                lock.unlock();
                action = nullptr;
                lock.lock();
            }
        }
    }
};

TimerService::TimerService() : core_(std::make_shared<Core>()) {}

TimerService::~TimerService() { stop(); }

bool TimerService::start() {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->thread.joinable() || core_->stopping) return false;
    try {
        core_->thread = ThreadName::start(ThreadRole::Timers, &Core::run, core_.get());
    } catch (const std::system_error&) {
        return false;
    }
    core_->threadId = core_->thread.get_id();
    return true;
}

void TimerService::stop() {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->stopping = true;
        core_->wake.notify_all();
    }
    if (core_->thread.joinable()) core_->thread.join();
    std::unordered_map<Core::Id, Core::Action> gone;
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->table.clear();
    gone.swap(core_->actions);
}

TimerService::Timer TimerService::add(Clock::duration period, std::function<bool()> action) {
    return Timer(core_, core_->add(period, std::move(action)));
}

TimerService::Timer TimerService::once(Clock::duration delay, std::function<void()> action) {
    Timer timer = idle(std::move(action));
    timer.arm(delay);
    return timer;
}

TimerService::Timer TimerService::every(Clock::duration period, std::function<bool()> action) {
    Timer timer = add(period, std::move(action));
    timer.arm(period);
    return timer;
}

TimerService::Timer TimerService::idle(std::function<void()> action) {
    return add(Clock::duration::zero(), [action = std::move(action)] {
        action();
        return false;
    });
}

size_t TimerService::count() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->table.size();
}

TimerService::Timer::Timer(Timer&& other) noexcept : core_(std::move(other.core_)), id_(other.id_) { other.id_ = 0; }

TimerService::Timer& TimerService::Timer::operator=(Timer&& other) noexcept {
    if (this == &other) return *this;
    cancel();
    core_ = std::move(other.core_);
    id_ = other.id_;
    other.id_ = 0;
    return *this;
}

void TimerService::Timer::arm(Clock::duration delay) { armAt(Clock::now() + delay); }

void TimerService::Timer::armAt(Clock::time_point due) {
    if (id_ == 0) return;
    if (const std::shared_ptr<Core> core = core_.lock()) core->arm(id_, due);
}

void TimerService::Timer::cancel() {
    const TimerTable::Id id = std::exchange(id_, 0);
    const std::shared_ptr<Core> core = std::exchange(core_, {}).lock();
    if (id != 0 && core) core->remove(id);
}
