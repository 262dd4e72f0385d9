// TimerQueue: which timers are due, and when the next one is. Each timer is an id of the caller's (what it
// does is the caller's to keep); it waits for its due time until it is taken or cancelled. Scheduling an id
// that waits already moves it to its new time (a reschedule). Timers due at the same time are taken in the
// order they were scheduled.
//
// A pure policy: no thread, no clock and no I/O of its own; the time is passed in.
// Memory: one entry per waiting timer.
// Threading: none of its own; its owner guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    // `id` is due at `due`; if it waits already, it is moved there (after those scheduled for that time before).
    void schedule(Id id, Clock::time_point due);
    // `id` no longer waits; false when it did not wait.
    bool cancel(Id id);
    // Drops every waiting timer.
    void clear();

    // True while `id` waits.
    bool waiting(Id id) const { return byId_.count(id) != 0; }
    size_t size() const { return byId_.size(); }
    bool empty() const { return byId_.empty(); }
    // The earliest due time of the waiting timers; none when nothing waits.
    std::optional<Clock::time_point> nextDue() const;
    // Takes the first timer due at `now` (due then or before) off the queue; none when none is due.
    std::optional<Id> takeDue(Clock::time_point now);

private:
    using ByDue = std::multimap<Clock::time_point, Id>;  // equal times keep the order they came in
    ByDue byDue_;
    std::unordered_map<Id, ByDue::iterator> byId_;
};
