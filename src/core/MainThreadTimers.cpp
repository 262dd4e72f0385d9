/*
 * Moves each delayed action through two stages: waiting_, keyed by id and holding the timer that
 * fires it, then handed_->actions, a shared map drained on the main thread through CallAfter.
 * shutdown() empties both stages and marks handed_ cancelled, so calls already queued find
 * nothing.
 */
#include "core/MainThreadTimers.h"

#include <wx/app.h>
#include <wx/log.h>

MainThreadTimers::MainThreadTimers(TimerService& timers, std::chrono::milliseconds secondLength, size_t maxPending)
    : timers_(timers), secondLength_(secondLength), maxPending_(maxPending) {}

MainThreadTimers::~MainThreadTimers() { shutdown(); }

bool MainThreadTimers::schedule(int seconds, Action action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    if (waiting_.size() >= maxPending_) {
        wxLogError("Too many delayed actions are waiting; one was dropped");
        return false;
    }
    const uint64_t id = nextId_++;
    TimerService::Timer timer =
        timers_.once(secondLength_ * (seconds > 0 ? seconds : 0), [this, id] { handOver(id); });
    if (!timer) {
        wxLogError("The timers have stopped; a delayed action was dropped");
        return false;
    }
    waiting_.emplace(id, Waiting{std::move(action), std::move(timer)});  // before its timer can find it (the lock)
    return true;
}

// On the timer thread, so dropping its own timer here does not wait.
void MainThreadTimers::handOver(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = waiting_.find(id);
    // A missing id means shutdown() already took the action.
    if (stopping_ || found == waiting_.end()) return;
    Action action = std::move(found->second.action);
    waiting_.erase(found);
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Without an application object the action is simply dropped.
    if (!app) return;
    {
        std::lock_guard<std::mutex> handedLock(handed_->mutex);
        if (handed_->cancelled) return;
        handed_->actions.emplace(id, std::move(action));
    }
    std::shared_ptr<Handed> handed = handed_;
    // The lambda holds its own shared_ptr, so the Handed block survives this object while the call
    // is queued.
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
    std::unordered_map<uint64_t, Waiting> cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        cancelled.swap(waiting_);
    }
    cancelled.clear();  // their timers end without the lock: a hand-over under way takes it
    // Handed actions already queued are cancelled here, so their runHanded calls return without
    // acting.
    std::lock_guard<std::mutex> lock(handed_->mutex);
    handed_->cancelled = true;
    handed_->actions.clear();
}

size_t MainThreadTimers::pendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes mutex_ before handed_->mutex, the same order as handOver(), so the two cannot
    // deadlock.
    std::lock_guard<std::mutex> handedLock(handed_->mutex);
    return waiting_.size() + handed_->actions.size();
}

size_t MainThreadTimers::handedCount() const {
    std::lock_guard<std::mutex> lock(handed_->mutex);
    return handed_->actions.size();
}
