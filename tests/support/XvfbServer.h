// XvfbServer: a private virtual X display for window tests, started on a free display number and stopped
// by the destructor. display() is the DISPLAY value (":N"); empty when Xvfb could not start.
// withWindowManager: openbox also runs on it (its own HOME), ready before the constructor returns; windows
// then get frames and are placed by the window manager. Empty display() when openbox could not start.
#pragma once

#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

class XvfbServer {
public:
    explicit XvfbServer(bool withWindowManager = false);
    ~XvfbServer();
    const std::string& display() const { return display_; }
    // Writes a PNG screenshot of the whole screen; returns false on failure.
    bool screenshot(const std::string& pngPath) const;

private:
    bool startWindowManager();

    ChildProcess server_;
    ChildProcess windowManager_;
    TempDir windowManagerHome_;
    std::string display_;
};

}  // namespace testsupport
