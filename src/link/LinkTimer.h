// LinkTimer: one timer of a link on the links' timer thread (LinkTimers), held by the part whose action it
// runs: an owned handle whose destructor cancels it. It holds at most one timer at a time (arming it again
// while that waits or runs does nothing) and, once stopped, never arms again: a close stops a link's timers
// first, and a reader or a review that would arm one after that is refused, whatever thread it runs on.
//
// Ownership: owned by value by a part of a link; the LinkTimers outlives it. Declare it after what its
// action uses, so that it is destroyed (and the action ended) first.
// Threading: once(), every(), armed() and stop() from any thread; the action runs on the timer thread.
// stop() (and the destructor) return once the action will never run again and a run under way has ended
// (unless the action stops its own timer); never call them while holding a lock the action takes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "link/LinkTimers.h"

class LinkTimer {
public:
    explicit LinkTimer(LinkTimers& timers) : timers_(timers) {}
    ~LinkTimer() { stop(); }
    LinkTimer(const LinkTimer&) = delete;
    LinkTimer& operator=(const LinkTimer&) = delete;

    // Runs `action` once, `delay` from now. False (the action dropped) when the timer is armed already or
    // stopped.
    bool once(LinkTimers::Clock::duration delay, std::function<void()> action);
    // Runs `action` `period` from now and again `period` after each run for as long as it returns true. False
    // (the action dropped) when the timer is armed already or stopped.
    bool every(LinkTimers::Clock::duration period, std::function<bool()> action);
    // True while an action waits or runs.
    bool armed() const;
    // Cancels the timer; it never arms again. Idempotent.
    void stop();

private:
    // The number of a new arm; 0 when the timer is armed already or stopped. Caller holds mutex_.
    uint64_t nextArm();
    // The timer armed as `generation` runs no more: it is free again unless armed anew since.
    void ran(uint64_t generation);

    LinkTimers& timers_;       // not owned
    mutable std::mutex mutex_;  // guards all below; never held while the action runs or while cancelling
    LinkTimers::Id id_ = 0;     // 0: not armed
    uint64_t generation_ = 0;   // counts the arms, so that a late end of an old run frees nothing
    bool stopped_ = false;
};
