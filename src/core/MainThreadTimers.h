// MainThreadTimers: one-shot delayed actions that run on the main thread and can all be cancelled.
//
// The core uses them for the delayed repeats of a use request and the second step of a port power
// cycle. Each action waits on a timer of the program's timer service (not owned; it outlives this object),
// whose action hands it to the main thread (through the application object's event queue). shutdown()
// cancels every action that has not run yet, including those already handed over: after it no action runs,
// so nothing is posted to a program that is shutting down.
//
// Threading: schedule() from any thread; shutdown() and the destructor on the main thread. Actions run
// on the main thread only. At most `maxPending` actions wait at once; more are refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/TimerService.h"

class MainThreadTimers {
public:
    using Action = std::function<void()>;

    // `secondLength`: the length of one delay unit (one second in the program; shorter in tests).
    explicit MainThreadTimers(TimerService& timers, std::chrono::milliseconds secondLength = std::chrono::seconds(1),
                              size_t maxPending = 4096);
    ~MainThreadTimers();
    MainThreadTimers(const MainThreadTimers&) = delete;
    MainThreadTimers& operator=(const MainThreadTimers&) = delete;

    // Runs `action` on the main thread after `seconds` delay units (0 or less: at the next turn of the
    // event loop). False (and the action dropped) after shutdown(), when too many wait, or once the
    // program's timers have stopped.
    bool schedule(int seconds, Action action);
    // Cancels everything not yet run. Idempotent.
    void shutdown();
    // Actions scheduled and neither run nor cancelled yet.
    size_t pendingCount();
    // Of those, the actions already handed to the main thread's event queue (their deadline passed) and
    // waiting for the event loop to run them. Any thread.
    size_t handedCount() const;

private:
    // Shared with the calls queued on the main thread, which may outlive this object.
    struct Handed {
        std::mutex mutex;
        bool cancelled = false;
        std::map<uint64_t, Action> actions;
    };
    // An action before its deadline, and the timer that hands it over then.
    struct Waiting {
        Action action;
        TimerService::Timer timer;
    };

    // The timer's action (timer thread).
    void handOver(uint64_t id);
    static void runHanded(const std::shared_ptr<Handed>& handed, uint64_t id);

    TimerService& timers_;
    const std::chrono::milliseconds secondLength_;
    const size_t maxPending_;
    std::mutex mutex_;  // guards the three below; never held while a timer is dropped off the timer thread
    std::unordered_map<uint64_t, Waiting> waiting_;
    uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::shared_ptr<Handed> handed_ = std::make_shared<Handed>();
};
