// XvfbServer: a private virtual X display for window tests, started on a free display number and stopped
// by the destructor. display() is the DISPLAY value (":N"); empty when Xvfb could not start.
#pragma once

#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    const std::string& display() const { return display_; }
    // Writes a PNG screenshot of the whole screen; returns false on failure.
    bool screenshot(const std::string& pngPath) const;

private:
    ChildProcess server_;
    std::string display_;
};

}  // namespace testsupport
