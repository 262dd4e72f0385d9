// AdminProgram: the desktop program started as a process on a private display against one test server,
// with its own configuration, log and command endpoints; driven with xdotool and "-t" commands.
// Ownership: owns the program's process (ended with SIGTERM when destroyed); the display outlives it.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestServerProcess.h"
#include "support/XvfbServer.h"

namespace admintest {

class AdminProgram {
public:
    explicit AdminProgram(const testsupport::XvfbServer& display) : display_(display) {}
    ~AdminProgram();
    // Starts the program with the server at 127.0.0.1:`serverPort` in its manual list.
    bool start(int serverPort);
    // Sends one command with "-t" and returns what the sender printed.
    std::string send(const std::string& command);
    std::string xdotool(const std::vector<std::string>& args) { return display_.xdotool(args); }
    // The visible windows whose title matches `pattern` (X window ids), at once.
    std::vector<std::string> windows(const std::string& pattern) { return display_.windows(pattern); }
    // The first visible window whose title matches `pattern`; empty when none shows within the time-out.
    std::string waitWindow(const std::string& pattern) { return display_.waitWindow(pattern, std::chrono::seconds(60)); }
    // Asks `server` for its administration document as a user does (support/AdminRequestRoad.h) from the
    // main window `mainWindow`, once the program lists the server logged in with remote administration; true
    // when the server has answered (its ADMIN_REQUESTED line).
    bool askForAdmin(TestServerProcess& server, const std::string& mainWindow);
    std::string logText();
    size_t logCount(const std::string& text);
    // The program's peak resident memory in KiB (VmHWM); 0 when unknown.
    long peakKiB();
    testsupport::ChildProcess& process() { return process_; }

private:
    const testsupport::XvfbServer& display_;
    testsupport::TempDir dir_;
    std::string config_, log_;
    std::map<std::string, std::string> env_;
    testsupport::ChildProcess process_;
};

}  // namespace admintest
