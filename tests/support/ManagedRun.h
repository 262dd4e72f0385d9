// ManagedRun: the desktop program with its peers on a private display that a window manager (openbox) runs,
// as users run it: the test USB server, the stand-in driver and the fake system tools; the program started on
// the server's manual entry with its main window found, mapped and centred on the screen. Beside it the
// steps the window tests share: a context-menu item picked from the keyboard, a dialog awaited, placed and
// shot, Escape pressed in a window.
// Ownership: owns its processes (stopped when destroyed). Threading: the test's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ScreenPlacement.h"
#include "support/WindowProgram.h"

namespace testsupport {

// The main window's frame is 400 x 250 unless stored otherwise; centred on the 1024 x 768 screen there.
constexpr int kCentredX = (1024 - 400) / 2, kCentredY = (768 - 250) / 2;
inline bool centredOnScreen(const Placement& p) { return frameAt(p, kCentredX, kCentredY); }

// "127.0.0.1:<port>" of each server, joined by commas: a manual server list.
std::string serverList(const std::vector<const TestServerProcess*>& servers);

struct ManagedRun {
    explicit ManagedRun(const std::vector<std::string>& serverArgs);
    // Starts the program with `general` added to its [General] group, `moreHubs` after the server in its
    // manual server list, `other` after it, and `extraEnv` in its environment; true once its main window
    // shows where `placed` expects it (centred unless `general` stores a place) and the device at address 9
    // is listed free.
    bool startProgram(const std::string& general, const std::string& other = "", const std::string& moreHubs = "",
                      const std::map<std::string, std::string>& extraEnv = {},
                      const std::function<bool(const Placement&)>& placed = centredOnScreen);

    // Asks the server for its administration document from the main window as a user does
    // (support/AdminRequestRoad.h); true when the server has answered (its ADMIN_REQUESTED line).
    bool askForAdmin();

    std::vector<std::string> programArgs;  // added to the program's command line by startProgram
    XvfbServer display{WindowManager::openbox};
    TestServerProcess server;
    SimProcess sim;
    FakeTools tools;
    std::unique_ptr<WindowProgram> program;
    std::string window;
    std::optional<Placement> main;  // the main window's placement, centred on the screen
    bool serverStarted = false;
};

// Opens the context menu of the node that `selectKeys` select, from the keyboard, and picks the menu item
// that `itemKeys` reach once the menu shows (it takes the keyboard then).
bool menuItem(WindowProgram& program, const std::string& window, std::vector<std::string> selectKeys,
              const std::vector<std::string>& itemKeys);

// Waits until no window titled by `title` (a regular expression) shows.
bool gone(WindowProgram& program, const std::string& title);

// Waits for the dialog titled by `title`, lets the manager map it and waits until it is centred on the main
// window at `main`, and saves the screenshot `shot`; the dialog's placement.
std::optional<Placement> shoot(ManagedRun& run, const std::string& title, const std::string& shot,
                               const Placement& main);

// Activates the window titled by `title` and presses Escape in it.
void pressEscapeIn(WindowProgram& program, const std::string& title);

}  // namespace testsupport
