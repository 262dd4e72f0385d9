// XvfbServer: a private virtual X display for window tests, started on a free display number and stopped
// by the destructor. display() is the DISPLAY value (":N"); empty when Xvfb could not start, or when the
// window manager asked for could not start. With WindowManager::openbox the display runs a private openbox
// (its own HOME), ready when the constructor returns, so windows get frames and are placed as on a desktop.
#pragma once

#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

enum class WindowManager { none, openbox };

class XvfbServer {
public:
    explicit XvfbServer(WindowManager windowManager = WindowManager::none);
    ~XvfbServer();
    const std::string& display() const { return display_; }
    // Writes a PNG screenshot of the whole screen; returns false on failure.
    bool screenshot(const std::string& pngPath) const;

private:
    bool startWindowManager();

    ChildProcess server_;
    TempDir windowManagerHome_;
    ChildProcess windowManager_;
    std::string display_;
};

}  // namespace testsupport
