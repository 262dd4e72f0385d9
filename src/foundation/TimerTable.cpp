/*
 * Tracks each timer's period and running flag beside a TimerQueue of armed ids; the owner takes a
 * due id, runs it, then reports through ran() where it goes next.
 */
#include "foundation/TimerTable.h"

bool TimerTable::add(Id id, Clock::duration period) { return entries_.emplace(id, Entry{period, false}).second; }

bool TimerTable::arm(Id id, Clock::time_point due) {
    if (!contains(id)) return false;
    queue_.schedule(id, due);
    return true;
}

bool TimerTable::remove(Id id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return false;
    // Read before the erase, because ran() later finds no entry and reports Removed for a run
    // still under way.
    const bool running = found->second.running;
    queue_.cancel(id);
    entries_.erase(found);
    return running;
}

void TimerTable::clear() {
    entries_.clear();
    queue_.clear();
}

std::optional<TimerTable::Id> TimerTable::takeDue(Clock::time_point now) {
    const std::optional<Id> due = queue_.takeDue(now);
    if (due) entries_.at(*due).running = true;
    return due;
}

TimerTable::After TimerTable::ran(Id id, bool again, Clock::time_point now) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return After::Removed;
    Entry& entry = found->second;
    entry.running = false;
    if (queue_.waiting(id)) return After::Armed;  // armed during the run: that arm stands
    // A zero period means once per arm, so even a true return leaves the timer idle; with period
    // 5s, again true and an end at t, it is due at t+5s.
    if (!again || entry.period == Clock::duration::zero()) return After::Idle;
    queue_.schedule(id, now + entry.period);
    return After::Armed;
}

bool TimerTable::running(Id id) const {
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.running;
}
