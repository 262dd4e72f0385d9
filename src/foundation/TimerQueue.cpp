/*
 * Keeps waiting timers in a multimap ordered by due time, with an id index pointing into it, so
 * cancel and reschedule find an entry without scanning.
 */
#include "foundation/TimerQueue.h"

void TimerQueue::schedule(Id id, Clock::time_point due) {
    // Dropping the old entry first keeps one entry per id, and the reinserted entry lands after
    // others due at that same time.
    cancel(id);
    byId_.emplace(id, byDue_.emplace(due, id));
}

bool TimerQueue::cancel(Id id) {
    const auto found = byId_.find(id);
    if (found == byId_.end()) return false;
    byDue_.erase(found->second);
    byId_.erase(found);
    return true;
}

void TimerQueue::clear() {
    byDue_.clear();
    byId_.clear();
}

std::optional<TimerQueue::Clock::time_point> TimerQueue::nextDue() const {
    if (byDue_.empty()) return std::nullopt;
    return byDue_.begin()->first;
}

std::optional<TimerQueue::Id> TimerQueue::takeDue(Clock::time_point now) {
    if (byDue_.empty() || byDue_.begin()->first > now) return std::nullopt;
    const Id id = byDue_.begin()->second;
    byId_.erase(id);
    byDue_.erase(byDue_.begin());
    return id;
}
