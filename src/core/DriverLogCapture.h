// DriverLogCapture: after a USB debug period ends, copies the period's lines of the system log into the
// capture file and then tells the user where they are (EVT_DISPLAY_SINGLE_MESSAGE_BOX, information style).
//
// A capture waits one second (so the driver's closing line reaches the log), flushes the file systems,
// reads the system log line by line, keeps the marked range (MarkedLineRange) and writes it through
// PrivateFile (never through a link, never into another user's file, mode 0600). The message is posted
// after the file is written and says what was captured and where (each path on a line of its own, so a
// message box never breaks it), or why nothing was: the system log cannot be read, it holds no line of the
// period, or the file could not be written (each also logged).
//
// Ownership: owned by the core; owns its worker thread, started at the first capture, and the timer (of the
// program's timer service, not owned) that wakes the worker when a capture's second has passed.
// Threading: capture() and stop() on the main thread; the work on the worker, which waits for the next
// capture that is ready (the timer's action only wakes it). stop() ends the one-second wait early, lets
// captures already asked for finish at once, and joins the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/TimerService.h"
#include "platform/DebugLogFiles.h"

class DriverLogCapture {
public:
    static constexpr std::chrono::milliseconds settleTime{1000};

    DriverLogCapture(DebugLogFiles files, TimerService& timers);
    ~DriverLogCapture() { stop(); }
    DriverLogCapture(const DriverLogCapture&) = delete;
    DriverLogCapture& operator=(const DriverLogCapture&) = delete;

    // Queues the capture of the period marked `marker`, ready a second (settleTime) from now.
    void capture(const std::string& marker);
    void stop();

    // What one capture did.
    struct Outcome {
        bool logRead = false;
        std::string logError;  // why the system log could not be read
        size_t lines = 0;      // lines of the period found
        bool written = false;
        std::string writeError;  // why the capture file could not be written
    };
    // The text posted when a capture is done.
    static std::string messageFor(const Outcome& outcome, const DebugLogFiles& files);
    const DebugLogFiles& files() const { return files_; }

private:
    using Clock = TimerService::Clock;
    struct Pending {
        std::string marker;
        Clock::time_point readyAt;
    };

    void run();
    void captureNow(const std::string& marker);

    const DebugLogFiles files_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> pending_;  // in the order asked (so in the order ready); guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    // Armed (under mutex_, never once stopping_) for the first pending capture's readiness; its action wakes
    // the worker. Ended by stop().
    TimerService::Timer ready_;
    std::thread worker_;  // main thread only
};
