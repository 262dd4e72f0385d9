/*
 * The timer's action only sets pollDue_ and wakes the poll thread. That thread waits in
 * waitForPoll, runs pollOnce, and re-arms the timer only after a successful poll. Polls therefore
 * never overlap, the interval counts from a poll's end, and a failed poll stops re-arming.
 */
#include "frontend/ServiceStatePoller.h"

#include "ipc/PosixIPCClient.h"
#include "foundation/ThreadName.h"

ServiceStatePoller::ServiceStatePoller(TimerService& timers, Failure onFailure, std::chrono::milliseconds interval)
    : onFailure_(std::move(onFailure)), interval_(interval), pollTimer_(timers.idle([this] {
          // Setting the flag under the mutex means a wake-up cannot fall between the waiter's
          // predicate check and its sleep.
          std::lock_guard<std::mutex> lock(mutex_);
          pollDue_ = true;
          wake_.notify_all();
      })) {}

ServiceStatePoller::~ServiceStatePoller() { stop(); }

void ServiceStatePoller::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Resetting both flags lets start() run again after stop().
        stopPolling_ = false;
        pollDue_ = false;
        pollTimer_.arm(interval_);
    }
    thread_ = ThreadName::start(ThreadRole::StatePoll, [this] { run(); });
}

void ServiceStatePoller::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopPolling_ = true;
    }
    pollTimer_.cancel();  // not under mutex_: the action takes it
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Waits for the timer's poll; arms the next one after the poll's end.
bool ServiceStatePoller::waitForPoll() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wake-ups and a timer that fired before the wait began.
    wake_.wait(lock, [this] { return stopPolling_ || pollDue_; });
    pollDue_ = false;
    return !stopPolling_;
}

void ServiceStatePoller::run() {
    while (waitForPoll() && pollOnce()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopPolling_) pollTimer_.arm(interval_);
    }
}

bool ServiceStatePoller::pollOnce() {
    wxString reply, error;
    if (!PosixIPCClient::issueIPCCommand("GET CLIENT STATE", reply, error)) {
        // A failure while stop() is in progress is not reported.
        if (!stopPolling_) onFailure_(wxString::Format("Polling service failed (%s)", error));
        return false;
    }
    std::vector<ServiceStateDiff::Change> changes;
    if (!diff_.update(reply, &changes)) {
        onFailure_(wxString::Format("Parsing polling xml failed (%s)", reply));
        return false;
    }
    ServiceStateDiff::post(changes);
    return true;
}
