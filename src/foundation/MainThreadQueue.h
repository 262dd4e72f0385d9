// MainThreadQueue: calls handed from any thread to the main thread, where they run in the order they were
// handed in, in turn with the bus events queued before and after them (one queue, the application object's).
// A queue carries only its owner's calls: a call to that object, not a bus event that every handler sees and
// filters. Calls that have not run when the queue is destroyed are dropped.
//
// Ownership: a member of the object whose calls it carries; destroyed on the main thread, once no other
// thread posts to it any more.
// Threading: post() from any thread, never waits; the calls run on the main thread, from the event loop (or
// a test's pump of pending events).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "foundation/EventBus.h"

class MainThreadQueue {
public:
    MainThreadQueue() = default;
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Queues `call` for the main thread. Without an application object nothing runs it.
    void post(std::function<void()> call) {
        wxEvtHandler* target = Bus::target();
        if (!target) return;
        std::weak_ptr<const bool> alive = alive_;
        target->CallAfter([alive, call = std::move(call)] {
            if (alive.lock()) call();
        });
    }

private:
    // Expires with the queue: a call that comes due after that does nothing (checked on the main thread,
    // where the queue is destroyed).
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};
