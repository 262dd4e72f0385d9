// LinkTimer: one timer of a link, an entry of the program's timer service, held by the part whose action it
// runs: an owned handle whose destructor cancels it. It holds at most one timer at a time (arming it again
// while that waits or runs does nothing) and, once stopped, never arms again: a close stops a link's timers
// first, and a reader or a review that would arm one after that is refused, whatever thread it runs on.
//
// Ownership: owned by value by a part of a link; the TimerService (not owned) outlives it. Declare it after
// what its action uses, so that it is destroyed (and the action ended) first. Holds the service's Timer of its
// arm while that waits or runs, and drops it once its run has ended (the service then holds nothing of it).
// Threading: once(), every(), armed() and stop() from any thread; the action runs on the timer thread.
// stop() (and the destructor) return once the action will never run again and a run under way has ended
// (unless the action stops its own timer); never call them while holding a lock the action takes. An arm
// never waits: a run that ends while the timer is armed anew drops its own Timer on the timer thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "foundation/TimerService.h"

class LinkTimer {
public:
    using Clock = TimerService::Clock;

    explicit LinkTimer(TimerService& service) : service_(service) {}
    ~LinkTimer() { stop(); }
    LinkTimer(const LinkTimer&) = delete;
    LinkTimer& operator=(const LinkTimer&) = delete;

    // Runs `action` once, `delay` from now. False (the action dropped) when the timer is armed already or
    // stopped, or the service has stopped.
    bool once(Clock::duration delay, std::function<void()> action);
    // Runs `action` `period` from now and again `period` after each run for as long as it returns true. False
    // (the action dropped) when the timer is armed already or stopped, or the service has stopped.
    bool every(Clock::duration period, std::function<bool()> action);
    // True while an action waits or runs.
    bool armed() const;
    // Cancels the timer; it never arms again. Idempotent.
    void stop();

private:
    // Arms a service timer running `action` (true: again after `period`). Caller holds mutex_ and drops
    // `spent` after it.
    bool arm(Clock::duration period, std::function<bool()> action, TimerService::Timer& spent);
    // The arm numbered `generation` is free to be armed anew (its run is under way or over).
    void freed(uint64_t generation);
    // The run of the arm numbered `generation` has ended: its Timer is dropped (on the timer thread).
    void ended(uint64_t generation);

    TimerService& service_;     // not owned
    mutable std::mutex mutex_;  // guards all below; never held while the action runs or while a Timer drops
    TimerService::Timer timer_;    // the latest arm's, while it waits or runs
    TimerService::Timer retired_;  // an earlier arm's, whose run goes on while the timer is armed anew
    uint64_t generation_ = 0;      // counts the arms, so that a late end of an old run frees nothing
    uint64_t retiredGeneration_ = 0;
    bool armed_ = false;
    bool stopped_ = false;
};
