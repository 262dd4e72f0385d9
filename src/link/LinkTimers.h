// LinkTimers: the server links' timers, on one thread ("link-timers"): each link's keep-alive checks the
// link and pings from here, a connection whose connect failed asks for its close from here, and the loop's
// re-read of a link after ENOBUFS and the large-block pool's return of idle blocks run here too, so that a
// link keeps no thread that only sleeps. Which timer is due next is a TimerQueue's to say; the thread waits
// for that time (or for a change) and runs the actions due, one at a time, in the order they are due.
//
// Ownership: owned by whoever owns what the connections share (the program's top level, beside the
// data-path loop); a connection made without one owns one of its own. Owns its thread and the actions that
// wait; outlives the timers of every link that uses it.
// Threading: start() and stop() from the owner's thread (stop joins); once(), every() and cancel() from any
// thread. An action runs on the timer thread, without the timers' lock held: it does nothing slow (it queues
// a message, asks for a close) and never waits for a thread that may be cancelling a timer. A cancel is
// safe against a timer that is running: cancel() returns once the timer will never run again, waiting for
// the end of its action when that runs on the timer thread just then (not when the action cancels itself),
// so whatever the action uses may be deleted as soon as cancel() has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "foundation/TimerQueue.h"

class LinkTimers {
public:
    using Clock = TimerQueue::Clock;
    using Id = TimerQueue::Id;  // 0 names no timer

    LinkTimers() = default;
    ~LinkTimers() { stop(); }
    LinkTimers(const LinkTimers&) = delete;
    LinkTimers& operator=(const LinkTimers&) = delete;

    // Starts the timer thread; false when it could not be started (the timers then never run). Timers made
    // before wait for it.
    bool start();
    // Ends the thread (after the action running, if any) and joins it; the timers left never run, and no
    // timer is made after. Idempotent; not from an action.
    void stop();

    // Runs `action` once, `delay` from now. Returns the timer's id; 0 (the action dropped) once stopped.
    Id once(Clock::duration delay, std::function<void()> action);
    // Runs `action` `period` from now, and again `period` after the end of each run for as long as it returns
    // true. Returns the timer's id; 0 (the action dropped) once stopped.
    Id every(Clock::duration period, std::function<bool()> action);
    // The timer never runs again (see Threading). Harmless for 0 and for a timer that ran out.
    void cancel(Id id);
    // The timers that wait or run now.
    size_t count();

private:
    struct Timer {
        std::function<bool()> action;  // true: run again `period` later
        Clock::duration period{};
    };

    Id add(Clock::duration delay, Timer timer);
    void run();

    std::mutex mutex_;  // guards all below; never held while an action runs
    std::condition_variable wake_;     // the thread waits here for the next due time or a change
    std::condition_variable ran_;      // a cancel waits here for the end of the action it cancels
    TimerQueue queue_;
    std::unordered_map<Id, Timer> timers_;  // those waiting and the one running
    Id nextId_ = 1;
    Id running_ = 0;                   // the timer whose action runs now
    bool stopping_ = false;
    std::thread::id threadId_;
    std::thread thread_;
};
