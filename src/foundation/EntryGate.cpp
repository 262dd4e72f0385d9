#include "foundation/EntryGate.h"

bool EntryGate::enter() {
    // The caller is counted before the flag is checked, so a closer that sets the flag and then
    // reads the count cannot miss it.
    inside_.fetch_add(1);
    if (!closed_.load()) return true;
    leave();
    return false;
}

void EntryGate::leave() {
    if (inside_.fetch_sub(1) != 1 || waiters_.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    left_.notify_all();
}

void EntryGate::waitUntilNoneInside() {
    waiters_.fetch_add(1);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate rechecks the count after every wake-up.
        left_.wait(lock, [this] { return inside_.load() == 0; });
    }
    waiters_.fetch_sub(1);
}

void EntryGate::closeAndWait() {
    closed_.store(true);
    waitUntilNoneInside();
}
