// WindowProgram: the desktop program as a child process on a private Xvfb display, with the stand-in
// driver and the fake system tools, its own configuration file (the text given), HOME and command
// paths in a TempDir. Sends "-t" commands, reads the device list through "GET CLIENT STATE", drives the
// display with xdotool, and can start the program again on the same configuration. WindowRun starts the
// test USB server, the driver and the program and waits until its main window shows. Screenshots go to
// <build>/screenshots/ (testsupport::screenshotPath); the display waits for what it shows to change.
// Ownership: each object owns its processes and stops them (SIGTERM) when destroyed. Test thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/SimProcess.h"
#include "foundation/DeviceEvent.h"
#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/SimProcess.h"
#include "support/TestServerProcess.h"
#include "support/XvfbServer.h"

class WindowProgram {
public:
    // Starts the program with `configText` as its configuration; `extraEnv` is added to its environment and
    // `extraArgs` to its command line (after "-c <file>").
    WindowProgram(const testsupport::XvfbServer& display, const std::string& configText, const SimProcess& sim,
                  const FakeTools& tools, const std::map<std::string, std::string>& extraEnv = {},
                  const std::vector<std::string>& extraArgs = {});
    ~WindowProgram();

    bool started() const { return started_; }
    testsupport::ChildProcess& process() { return *process_; }
    const std::string& configPath() const { return config_; }
    std::string configText() const { return testsupport::readFile(config_); }
    // The program's HOME, a fresh directory.
    const std::string& home() const { return dir_.path(); }
    // Starts the program again with the same arguments and environment (after it ended or is stopped here).
    bool restart();

    // One "-t" command; what the sender printed.
    std::string send(const std::string& command);
    std::optional<DeviceEvent> device(uint32_t address);
    bool waitUsed(uint32_t address, bool used);
    // xdotool against this display; its standard output.
    std::string xdotool(const std::vector<std::string>& args) { return display_.xdotool(args); }
    // The id of the first visible window whose title matches `titleRegex` now; empty when none.
    std::string findWindow(const std::string& titleRegex);
    // The same, waiting up to `timeout` for it to show.
    std::string waitWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) {
        return display_.waitWindow(titleRegex, timeout);
    }
    // Gives `window` the keyboard, presses `selectKeys` (a tree node), then opens that node's context menu
    // (Shift+F10) and waits until the menu is drawn. False when the screen did not change.
    bool openMenu(const std::string& window, const std::vector<std::string>& selectKeys);
    // Opens the Statistics window by keyboard: the root menu's About, then the about box's Statistics
    // button. The Statistics window's id, or "" when it did not show.
    std::string openStatistics(const std::string& window);

private:
    void start();

    const testsupport::XvfbServer& display_;
    testsupport::TempDir dir_;
    std::string config_;
    std::map<std::string, std::string> env_;
    std::vector<std::string> args_;
    std::unique_ptr<testsupport::ChildProcess> process_;
    bool started_ = false;
};

// One test's peers and the program on the manual server list, with its main window found and the device
// at `waitFreeAddress` shown free.
struct WindowRun {
    // Default peers: two devices, 9 "Stick" free and 7 "Printer" in use by alice (501) at mac1.
    WindowRun();
    // `extraConfig` is appended to the configuration (its own "[Group]" lines included); `manager` runs on
    // the display (none by default).
    WindowRun(const std::vector<std::string>& serverArgs, uint32_t waitFreeAddress,
              const std::string& extraConfig = "",
              testsupport::WindowManager manager = testsupport::WindowManager::none);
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
