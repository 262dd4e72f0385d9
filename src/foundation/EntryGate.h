// EntryGate: counts the callers that are inside something another thread is about to take away (an object
// to be deleted, a pointer to be replaced), so that the taking thread can wait until none is inside.
//
// enter() counts a caller in, unless the gate is closed; leave() counts it out. waitUntilNoneInside()
// returns once every caller counted in before it looked has left; closeAndWait() first refuses every later
// entry. Both sides are sequentially consistent: a caller that entered before the close (and so may use
// what is taken away) is counted before the closing thread looks at the count, and a caller counted
// after it sees the close and leaves again. The last caller out wakes a waiting thread under the gate's
// mutex, so a wake-up is never lost; a caller that leaves while no one waits takes no lock.
//
// Threading: enter/leave from any thread; the waits from any thread (several may wait at once).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class EntryGate {
public:
    EntryGate() = default;
    EntryGate(const EntryGate&) = delete;
    EntryGate& operator=(const EntryGate&) = delete;

    // Counts the caller in; false (not counted) once the gate is closed.
    bool enter();
    // Counts a caller out that enter() let in.
    void leave();
    // Waits until no caller is inside; entries stay allowed meanwhile.
    void waitUntilNoneInside();
    // Refuses every later entry, then waits until no caller is inside.
    void closeAndWait();
    bool closed() const { return closed_.load(); }
    // How many callers are inside now (tests).
    int inside() const { return inside_.load(); }

private:
    std::atomic<int> inside_{0};
    std::atomic<int> waiters_{0};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::condition_variable left_;
};
