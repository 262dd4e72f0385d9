// TimerService: the program's timers, on one thread ("timers"): a part that must do something after a
// delay or once a period holds a timer of it (an owned handle, Timer) instead of a thread that sleeps.
// Which timer runs next and where it goes after its run is the TimerTable's to say; the thread waits for
// the next due time (or a change) and runs the actions due, one at a time, in the order they are due.
//
// Ownership: one for the program, made, started and stopped by the composition root and handed to the
// parts that need timers (no process-wide instance). Owns its thread and the actions of the timers. A
// Timer may outlive the service: once the service is stopped its timers never run, and once the service is
// gone dropping a Timer does nothing.
// Threading: start() and stop() from the owner's thread (stop joins; never from an action). once(),
// every() and idle() from any thread. An action runs on the timer thread without the service's lock held
// and must be short: it posts, queues or hands the slow part to a worker of its own, and it never waits
// for a thread that may be dropping a Timer. It may arm or drop any Timer, its own included.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/TimerTable.h"

class TimerService {
public:
    using Clock = TimerTable::Clock;
    class Timer;

    TimerService();
    ~TimerService();  // stops
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Starts the timer thread; false when it could not be started (the timers then never run). Timers made
    // before wait for it.
    bool start();
    // Ends the thread (after the action running, if any) and joins it; the timers never run again, and those
    // made after hold no timer. Idempotent; not from an action.
    void stop();

    // A timer that runs `action` once, `delay` from now (again after each Timer::arm).
    Timer once(Clock::duration delay, std::function<void()> action);
    // A timer that runs `action` `period` from now, and again `period` after the end of each run for as
    // long as it returns true.
    Timer every(Clock::duration period, std::function<bool()> action);
    // A timer that runs `action` once each time it is armed (Timer::arm); not armed yet.
    Timer idle(std::function<void()> action);

    // The timers held now (armed, running or idle).
    size_t count() const;

private:
    struct Core;
    Timer add(Clock::duration period, std::function<bool()> action);

    std::shared_ptr<Core> core_;
};

// One timer of a TimerService, held by the part whose action it runs. Dropping it (destructor, cancel, or
// an assignment over it) ends the timer: once that returns, the action never runs again, and a run under way
// on the timer thread has ended (unless the action drops its own timer: its run then goes on to its end),
// so whatever the action uses may go right after. Hence: declare a Timer after what its action uses, and
// never drop it while holding a lock its action takes.
// Threading: arm() from any thread while the holder keeps the Timer; the holder moves, cancels and
// destroys it, not while another thread arms it. Empty (holds no timer) when made by default, moved from,
// cancelled, or made by a service that had stopped.
class TimerService::Timer {
public:
    Timer() = default;
    ~Timer() { cancel(); }
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;  // ends the timer held before
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    explicit operator bool() const { return id_ != 0; }
    // The action runs `delay` from now (at `due`): the timer moves there if it waits, waits again if it had
    // run out; during its run, it comes then after the run (in place of its period). Nothing when empty.
    void arm(Clock::duration delay);
    void armAt(Clock::time_point due);
    // Ends the timer (see above); the Timer is empty after. Harmless when empty.
    void cancel();

private:
    friend class TimerService;
    Timer(std::weak_ptr<Core> core, TimerTable::Id id) : core_(std::move(core)), id_(id) {}

    std::weak_ptr<Core> core_;
    TimerTable::Id id_ = 0;
};
