// MainThreadTimers: one-shot delayed actions that run on the main thread and can all be cancelled.
//
// The core uses them for the delayed repeats of a use request and the second step of a port power
// cycle. A timer thread, started at the first schedule(), waits for the earliest deadline and then hands
// the action to the main thread (through the application object's event queue). shutdown() cancels every
// action that has not run yet, including those already handed over, and joins the thread: after it no
// action runs, so nothing is posted to a program that is shutting down.
//
// Threading: schedule() from any thread; shutdown() and the destructor on the main thread. Actions run
// on the main thread only. At most `maxPending` actions wait at once; more are refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "foundation/TimerQueue.h"

class MainThreadTimers {
public:
    using Action = std::function<void()>;

    // `secondLength`: the length of one delay unit (one second in the program; shorter in tests).
    explicit MainThreadTimers(std::chrono::milliseconds secondLength = std::chrono::seconds(1),
                              size_t maxPending = 4096);
    ~MainThreadTimers();
    MainThreadTimers(const MainThreadTimers&) = delete;
    MainThreadTimers& operator=(const MainThreadTimers&) = delete;

    // Runs `action` on the main thread after `seconds` delay units (0 or less: at the next turn of the
    // event loop). False (and the action dropped) after shutdown(), when too many wait, or when the timer
    // thread cannot be started.
    bool schedule(int seconds, Action action);
    // Cancels everything not yet run and stops the timer thread. Idempotent.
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
    using Clock = TimerQueue::Clock;

    void run();
    void handOver(uint64_t id, Action action);
    static void runHanded(const std::shared_ptr<Handed>& handed, uint64_t id);

    const std::chrono::milliseconds secondLength_;
    const size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TimerQueue waiting_;                               // which action is due next
    std::unordered_map<uint64_t, Action> actions_;     // the actions of waiting_, by id
    uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
    std::shared_ptr<Handed> handed_ = std::make_shared<Handed>();
};
