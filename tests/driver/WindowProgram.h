// WindowProgram and WindowRun: the desktop program under a private Xvfb display against the test USB server
// and the stand-in driver, for the program window tests. WindowProgram starts the program with its own
// configuration, command paths and environment, sends it "-t" commands and drives xdotool on its display;
// WindowRun starts the peers and the program and waits until its main window shows. Screenshots go to
// <build>/screenshots/ (shotPath). Ownership: each object owns its processes and stops them when destroyed.
// Threading: the test's thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/FakeTools.h"
#include "driver/SimProcess.h"
#include "foundation/DeviceEvent.h"
#include "support/ChildProcess.h"
#include "support/TestServerProcess.h"
#include "support/XvfbServer.h"

class WindowProgram {
public:
    // `extraConfig` is appended to the configuration file (its own "[Group]" lines included).
    WindowProgram(const testsupport::XvfbServer& display, const TestServerProcess& server, const SimProcess& sim,
                  const FakeTools& tools, const std::string& extraConfig = "");
    ~WindowProgram();
    bool started() const { return started_; }
    testsupport::ChildProcess& process() { return *process_; }
    std::string configPath() const { return config_; }
    std::string configText() const;
    // Starts the program again on the same configuration (after it ended by itself or was stopped).
    bool restart();

    std::string send(const std::string& command);
    std::optional<DeviceEvent> device(uint32_t address);
    bool waitUsed(uint32_t address, bool used);
    // xdotool against this display; its standard output.
    std::string xdotool(const std::vector<std::string>& args);
    // The first visible window whose name matches `pattern` (xdotool search), or empty.
    std::string findWindow(const std::string& pattern);

private:
    testsupport::TempDir dir_;
    std::string config_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<testsupport::ChildProcess> process_;
    bool started_ = false;
};

std::string shotPath(const std::string& name);

// One test's peers and the program, with its window found and the device at `waitFreeAddress` shown free.
struct WindowRun {
    // Default peers: two devices, 9 "Stick" free and 7 "Printer" in use by alice (501) at mac1.
    WindowRun();
    WindowRun(const std::vector<std::string>& serverArgs, uint32_t waitFreeAddress,
              const std::string& extraConfig = "");
    testsupport::XvfbServer display;
    TestServerProcess server;
    SimProcess sim;
    FakeTools tools;
    std::unique_ptr<WindowProgram> program;
    std::string window;
    bool ready = false;

private:
    void start(const std::vector<std::string>& serverArgs, uint32_t waitFreeAddress, const std::string& extraConfig);
};
