#include "core/MainThreadTimers.h"

#include <system_error>

#include <wx/app.h>
#include <wx/log.h>

#include "foundation/ThreadName.h"

MainThreadTimers::MainThreadTimers(std::chrono::milliseconds secondLength, size_t maxPending)
    : secondLength_(secondLength), maxPending_(maxPending) {}

MainThreadTimers::~MainThreadTimers() { shutdown(); }

bool MainThreadTimers::schedule(int seconds, Action action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    if (waiting_.size() >= maxPending_) {
        wxLogError("Too many delayed actions are waiting; one was dropped");
        return false;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = ThreadName::start(ThreadRole::Timers, &MainThreadTimers::run, this);
        } catch (const std::system_error&) {
            wxLogError("The timer thread could not be started; a delayed action was dropped");
            return false;
        }
    }
    auto deadline = Clock::now() + secondLength_ * (seconds > 0 ? seconds : 0);
    const uint64_t id = nextId_++;
    actions_.emplace(id, std::move(action));
    waiting_.schedule(id, deadline);
    wake_.notify_one();
    return true;
}

void MainThreadTimers::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const std::optional<uint64_t> due = waiting_.takeDue(Clock::now());
        if (!due) {
            const std::optional<Clock::time_point> deadline = waiting_.nextDue();  // it may go while this thread waits
            if (deadline)
                wake_.wait_until(lock, *deadline);
            else
                wake_.wait(lock);
            continue;
        }
        const auto entry = actions_.find(*due);
        Action action = std::move(entry->second);
        actions_.erase(entry);
        handOver(*due, std::move(action));
    }
}

// Called with mutex_ held, so shutdown() cannot slip between the stop test and the hand-over.
void MainThreadTimers::handOver(uint64_t id, Action action) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return;
    {
        std::lock_guard<std::mutex> lock(handed_->mutex);
        if (handed_->cancelled) return;
        handed_->actions.emplace(id, std::move(action));
    }
    std::shared_ptr<Handed> handed = handed_;
    app->CallAfter([handed, id] { runHanded(handed, id); });
}

void MainThreadTimers::runHanded(const std::shared_ptr<Handed>& handed, uint64_t id) {
    Action action;
    {
        std::lock_guard<std::mutex> lock(handed->mutex);
        auto found = handed->actions.find(id);
        if (handed->cancelled || found == handed->actions.end()) return;
        action = std::move(found->second);
        handed->actions.erase(found);
    }
    action();
}

void MainThreadTimers::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        waiting_.clear();
        actions_.clear();
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(handed_->mutex);
    handed_->cancelled = true;
    handed_->actions.clear();
}

size_t MainThreadTimers::pendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::lock_guard<std::mutex> handedLock(handed_->mutex);
    return waiting_.size() + handed_->actions.size();
}

size_t MainThreadTimers::handedCount() const {
    std::lock_guard<std::mutex> lock(handed_->mutex);
    return handed_->actions.size();
}
