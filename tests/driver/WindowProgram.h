// WindowProgram: the desktop program as a child process on a private Xvfb display, with the stand-in
// driver and the fake system tools, its own configuration file (the text given), HOME and command
// paths in a TempDir. Sends "-t" commands, reads the device list through "GET CLIENT STATE", drives the
// display with xdotool. Stopped with SIGTERM at destruction. Test thread only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeTools.h"
#include "driver/SimProcess.h"
#include "foundation/DeviceEvent.h"
#include "support/ChildProcess.h"
#include "support/XvfbServer.h"

class WindowProgram {
public:
    // Starts the program with `configText` as its configuration; `extraEnv` is added to its environment.
    WindowProgram(const testsupport::XvfbServer& display, const std::string& configText, const SimProcess& sim,
                  const FakeTools& tools, const std::map<std::string, std::string>& extraEnv = {});
    ~WindowProgram();

    bool started() const { return started_; }
    testsupport::ChildProcess& process() { return process_; }
    std::string configText() const { return testsupport::readFile(config_); }
    // The program's HOME, a fresh directory.
    const std::string& home() const { return dir_.path(); }

    // One "-t" command; what the sender printed.
    std::string send(const std::string& command);
    std::optional<DeviceEvent> device(uint32_t address);
    bool waitUsed(uint32_t address, bool used);
    // xdotool against this display; its standard output.
    std::string xdotool(const std::vector<std::string>& args);
    // The id of the first visible window whose title matches `titleRegex`, waiting up to `timeout`; empty when none.
    std::string waitWindow(const std::string& titleRegex, std::chrono::milliseconds timeout);

private:
    testsupport::TempDir dir_;
    std::string config_;
    std::map<std::string, std::string> env_;
    testsupport::ChildProcess process_;
    bool started_ = false;
};

// <build>/screenshots/<name>.png (the folder made when missing).
std::string screenshotPath(const std::string& name);
