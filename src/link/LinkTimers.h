// LinkTimers: the server links' timers, as entries of a TimerService: each link's keep-alive checks the link
// and pings from here, a connection whose connect failed asks for its close from here, a link that met ENOBUFS
// is read again from here, and a link waiting for frame memory has the frames that hold it reviewed from here.
// It keeps no thread: the program's links use the program's one TimerService (handed in), and a link made
// alone (a test) one of its own. It names each timer by an id, so that a link can cancel the timer it holds.
//
// Ownership: owned by whoever owns what the connections share (the program's top level, beside the
// data-path loop); a connection made without one owns one of its own. Owns the timers it made (and, made
// without a service, its own service); the service handed in is not owned and outlives this. Outlives the
// timers of every link that uses it.
// Threading: start() and stop() from the owner's thread; once(), every() and cancel() from any thread. An
// action runs on the service's thread, without the timers' lock held: it does nothing slow (it queues a
// message, asks for a close) and never waits for a thread that may be cancelling a timer. A cancel is safe
// against a timer that is running: cancel() returns once the timer will never run again, waiting for the end
// of its action when that runs just then (not when the action cancels itself), so whatever the action uses
// may be deleted as soon as cancel() has returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/TimerService.h"

class LinkTimers {
public:
    using Clock = TimerService::Clock;
    using Id = uint64_t;  // 0 names no timer

    // With a service of its own, started by start() and stopped by stop().
    LinkTimers();
    // On `service` (not owned, outlives this), started and stopped by its owner.
    explicit LinkTimers(TimerService& service);
    ~LinkTimers() { stop(); }
    LinkTimers(const LinkTimers&) = delete;
    LinkTimers& operator=(const LinkTimers&) = delete;

    // Starts its own service (with one handed in: nothing to start); false when it could not be started (the
    // timers then never run) or once stopped. Timers made before wait for it.
    bool start();
    // Ends every timer (after the action running, if any); the timers left never run, and no timer is made
    // after. Idempotent; not from an action.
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
    Id add(Clock::duration period, std::function<bool()> action);

    std::unique_ptr<TimerService> ownService_;  // only when none was handed in
    TimerService& service_;
    std::mutex mutex_;  // guards all below; never held while a timer is dropped (which may wait for its action)
    std::unordered_map<Id, TimerService::Timer> timers_;  // those waiting and the one running
    Id nextId_ = 1;
    bool stopping_ = false;
};
