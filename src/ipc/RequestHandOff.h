// RequestHandOff: hands command requests from endpoint threads to the main thread and waits, bounded, for
// their answers. Each request goes to the main thread as a call to this hand-off (MainThreadQueue), so it
// reaches this server's answerer and no other, and it runs after every bus event queued before it (a command
// sees the state that came before it). The requester's wait ends with the answer, at its time limit, or when
// the hand-off stops. A request whose requester gave up before the main thread came to it is not run.
// Requests of root and the client's own user go first: while one of theirs waits for the main thread, a
// request of anybody else whose turn comes is put back behind it instead of running, so that however many
// requests other users keep queued, the owner's waits for at most the one command already running.
//
// Ownership: owned by the IPCServer. `answer` runs on the main thread; `release` receives the outcome of an
// answer that found nobody waiting any more. Both must stay valid while the hand-off lives.
// Threading: handOver() on endpoint threads (it blocks); stop() and pendingRequests() from any thread; the
// answering on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "foundation/MainThreadQueue.h"
#include "ipc/ListenFor.h"
#include "ipc/RequestOrigin.h"
#include "ipc/SyncClass.h"

class RequestHandOff {
public:
    using Answerer = std::function<SyncClass::Answer(const wxString& request, const RequestOrigin& origin)>;
    using Release = std::function<void(const std::shared_ptr<ListenFor>& outcome)>;
    enum class Result { Answered, TimedOut, Stopped };

    RequestHandOff(Answerer answer, Release release);
    ~RequestHandOff();
    RequestHandOff(const RequestHandOff&) = delete;
    RequestHandOff& operator=(const RequestHandOff&) = delete;

    // Endpoint thread: hands `request` to the main thread and waits up to `wait` for its answer, stored in
    // *answer when the result is Answered. Stopped: the hand-off stopped before or during the wait.
    Result handOver(const wxString& request, const RequestOrigin& origin, std::chrono::milliseconds wait,
                    SyncClass::Answer* answer);
    // Refuses later requests and ends every wait. Safe to call more than once.
    void stop();
    bool stopped() const { return stopped_.load(); }
    // How many requests wait for the main thread to answer them.
    size_t pendingRequests();

private:
    // Queues the request unless the hand-off stopped; false then.
    bool queue(const std::shared_ptr<SyncClass>& sync, const wxString& request, const RequestOrigin& origin);
    enum class Turn { Run, PutBack, Skip };
    // Main thread: whether the request may run now, must wait behind the owner's (another user's while one of
    // the owner's waits), or has nobody waiting for it.
    Turn takeTurn(const std::shared_ptr<SyncClass>& sync);
    void removePending(const std::shared_ptr<SyncClass>& sync);
    // Main thread: runs one queued request and answers its requester.
    void answerQueued(const std::shared_ptr<SyncClass>& sync, const wxString& request, const RequestOrigin& origin);

    Answerer answer_;
    Release release_;
    std::mutex pendingLock_;
    std::atomic<bool> stopped_{false};                 // set under pendingLock_
    struct Pending {
        std::shared_ptr<SyncClass> sync;
        bool trusted;  // root's or the client's own user's
        bool taken;    // the main thread has begun it
    };
    std::vector<Pending> pending_;  // guarded by pendingLock_: requests waiting for their answers
    size_t trustedWaiting_ = 0;     // guarded by pendingLock_: trusted requests not yet begun
    MainThreadQueue mainThread_;                       // last: its undelivered calls go first
};
