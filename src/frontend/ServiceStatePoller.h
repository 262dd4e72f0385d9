// ServiceStatePoller: the service front end's polls. One interval (a second) after the start, and again one
// interval after the end of each poll, it asks the background service for its whole state ("GET CLIENT
// STATE") and posts what changed since the previous answer (ServiceStateDiff), so that the window sees the
// same state events as on a desktop client.
//
// A poll without an answer, or an answer that is not XML, ends the polling: `onFailure` is called once, on
// the poll thread, with the text to show the user ("Polling service failed (...)", "Parsing polling xml
// failed (...)"); the owner shows it and then asks the front end to exit.
//
// Ownership: owns its poll thread, which waits for the poll its timer (of the program's timer service, not
// owned) asks for and runs it (a poll waits for the service's answer: never on the timer thread).
// Threading: start() and stop() on the owner's thread; stop() sets the flag, ends the timer, wakes the thread
// and joins it (a poll in progress is bounded by the command client's wait). The diff belongs to the poll
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <wx/string.h>

#include "foundation/TimerService.h"
#include "frontend/ServiceStateDiff.h"

class ServiceStatePoller {
public:
    using Failure = std::function<void(const wxString& text)>;

    ServiceStatePoller(TimerService& timers, Failure onFailure,
                       std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~ServiceStatePoller();
    ServiceStatePoller(const ServiceStatePoller&) = delete;
    ServiceStatePoller& operator=(const ServiceStatePoller&) = delete;

    // Starts the poll thread; the first poll comes one interval later.
    void start();
    // Stops and joins the poll thread. Safe to call more than once.
    void stop();

private:
    void run();
    bool pollOnce();  // false: polling ends (onFailure was called)
    bool waitForPoll();  // false: stop() was called

    Failure onFailure_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pollDue_ = false;      // guarded by mutex_: the timer asked for a poll
    std::atomic<bool> stopPolling_{false};  // set under mutex_
    ServiceStateDiff diff_;
    // Armed (under mutex_, never once stopPolling_) one interval after the start and after each poll; its
    // action asks for the poll. Ended by stop().
    TimerService::Timer pollTimer_;
    std::thread thread_;
};
