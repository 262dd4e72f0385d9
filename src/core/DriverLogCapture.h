// DriverLogCapture: after a USB debug period ends, copies the period's lines of the system log into the
// capture file and then tells the user where they are (EVT_DISPLAY_SINGLE_MESSAGE_BOX, information style).
//
// A capture waits one second (so the driver's closing line reaches the log), flushes the file systems,
// reads the system log line by line, keeps the marked range (MarkedLineRange) and writes it through
// PrivateFile (never through a link, never into another user's file, mode 0600). The message is posted
// after the file is written, also when the log could not be read or the file not written (then logged).
//
// Ownership: owned by the core; owns its worker thread, started at the first capture.
// Threading: capture() and stop() on the main thread; the work on the worker. stop() ends the one-second
// wait early, lets captures already asked for finish at once, and joins the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/DebugLogFiles.h"

class DriverLogCapture {
public:
    static constexpr std::chrono::milliseconds settleTime{1000};

    explicit DriverLogCapture(DebugLogFiles files) : files_(std::move(files)) {}
    ~DriverLogCapture() { stop(); }
    DriverLogCapture(const DriverLogCapture&) = delete;
    DriverLogCapture& operator=(const DriverLogCapture&) = delete;

    // Queues the capture of the period marked `marker`.
    void capture(const std::string& marker);
    void stop();

    // The text posted when a capture is done.
    std::string doneMessage() const;
    const DebugLogFiles& files() const { return files_; }

private:
    void run();
    void captureNow(const std::string& marker);

    const DebugLogFiles files_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;  // markers; guarded by mutex_
    bool stopping_ = false;            // guarded by mutex_
    std::thread worker_;               // main thread only
};
