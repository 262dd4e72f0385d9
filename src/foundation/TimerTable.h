// TimerTable: the entries of a timer service, and what becomes of each: which one runs next, and where one
// goes after its run. An entry is an id of the caller's (what it does is the caller's to keep) with a
// period: zero, it runs once each time it is armed; otherwise it comes again `period` after the end of each
// run that asks for it. An entry is armed (it waits for its due time), running (taken, its run not yet
// ended) or idle (it waits for an arm). Which armed entry is due next is a TimerQueue's to say: in the
// order of their due times, those due at one time in the order they were armed.
//
// A pure policy: no thread, no clock and no I/O of its own; the time is passed in. The owner takes one
// entry at a time and reports the end of its run (ran) before it takes the next.
// Memory: one entry per timer the caller keeps.
// Threading: none of its own; its owner guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <unordered_map>

#include "foundation/TimerQueue.h"

class TimerTable {
public:
    using Clock = TimerQueue::Clock;
    using Id = TimerQueue::Id;

    // Where an entry went after its run.
    enum class After {
        Removed,  // it was removed while it ran: the caller lets its action go
        Idle,     // it waits for an arm
        Armed,    // it waits for its next due time
    };

    // A new idle entry; false (and nothing changed) when `id` is in the table already.
    bool add(Id id, Clock::duration period);
    // `id` is due at `due`: moved there when it is armed, armed when it is idle. While it runs, it comes at
    // `due` after the run, in place of what its period would say. False for an id not in the table.
    bool arm(Id id, Clock::time_point due);
    // Takes `id` out of the table. True when it runs now: that run goes on to its end, and ran() then says
    // Removed.
    bool remove(Id id);
    // Drops every entry.
    void clear();

    // The first armed entry due at `now` (due then or before), running from now on; none when none is due.
    std::optional<Id> takeDue(Clock::time_point now);
    // The run of `id` (taken by takeDue) ended at `now`; `again`: its action asked to come again.
    After ran(Id id, bool again, Clock::time_point now);

    // The earliest due time of the armed entries; none when none is armed.
    std::optional<Clock::time_point> nextDue() const { return queue_.nextDue(); }
    bool contains(Id id) const { return entries_.count(id) != 0; }
    bool armed(Id id) const { return queue_.waiting(id); }
    bool running(Id id) const;
    // The entries in the table (armed, running or idle).
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Clock::duration period{};
        bool running = false;
    };

    std::unordered_map<Id, Entry> entries_;
    TimerQueue queue_;  // the armed entries
};
