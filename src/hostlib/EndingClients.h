// EndingClients: the client processes that qvcStop asked to end and that had not ended when it returned. A
// thread of its own waits for each one's end (woken by the end itself through a process descriptor), kills
// one that has not ended by its deadline, and collects every exit, so that none is left running or unreaped
// while qvcStop keeps its bound on the host's thread.
//
// Ownership: collecting the exit of a process passes to this object with add(). One object for the library
// (endingClients()); its destructor, when the library is unloaded (or the host ends), lets each child still
// ending finish its orderly exit up to its deadline, kills it then, collects it and joins the thread.
// Threading: add(), finishNow() and count() from any host thread; the waiting runs on the object's thread.
// The thread writes no log record: the host's log callbacks are called on the host's threads only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class EndingClients {
public:
    using Clock = std::chrono::steady_clock;

    EndingClients() = default;
    ~EndingClients();
    EndingClients(const EndingClients&) = delete;
    EndingClients& operator=(const EndingClients&) = delete;

    // Takes the child `pid`, asked to end: it is killed at `deadline` unless it has ended before.
    void add(pid_t pid, Clock::time_point deadline);
    // Kills every child still here at once and returns once each exit is collected (a few milliseconds).
    void finishNow();
    // How many children have not ended yet.
    size_t count();

private:
    struct Child {
        pid_t pid;
        int endFd;  // the process descriptor, readable once it has ended; -1 when the kernel has none
        Clock::time_point deadline;
        bool killed;
    };

    void run();
    // Collects the children that have ended and kills those past their deadline (all of them when `now`).
    void collectAndKill(bool now);
    // How long the thread may wait for an end: until the first deadline, a short look for a child without a
    // process descriptor, or without limit (-1: the process descriptors and the wake pipe wake it).
    int waitMs() const;
    void wake();

    std::mutex mutex_;
    std::condition_variable collected_;
    std::vector<Child> children_;  // under mutex_
    bool finishing_ = false;       // under mutex_: finishNow() waits
    bool stopping_ = false;        // under mutex_: the destructor
    int wakeFds_[2] = {-1, -1};    // the thread's poll wakes when a byte is written to [1]
    std::thread thread_;
};

// The library's one object.
EndingClients& endingClients();

}  // namespace qv
