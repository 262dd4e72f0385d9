/*
 * Runs the desktop program under test against a test server on a private display and drives its
 * windows with keyboard tools and placement waits. The constructor marks serverStarted only when
 * the display exists and the server started. startProgram writes the program's settings, starts
 * it, and waits for its main window, the device state and the main window's placement.
 * askForAdmin, menuItem, shoot, gone and pressEscapeIn then act on that running program.
 */
#include "support/ManagedRun.h"

#include <gtest/gtest.h>

#include "support/AdminRequestRoad.h"

using namespace std::chrono_literals;

namespace testsupport {

std::string serverList(const std::vector<const TestServerProcess*>& servers) {
    std::string list;
    for (const TestServerProcess* server : servers)
        list += (list.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(server->port());
    return list;
}

ManagedRun::ManagedRun(const std::vector<std::string>& serverArgs) {
    if (display.display().empty() || !server.start(serverArgs)) return;
    tools.setLoadedVersion("2.0.3");
    serverStarted = true;
}

bool ManagedRun::startProgram(const std::string& general, const std::string& other, const std::string& moreHubs,
                              const std::map<std::string, std::string>& extraEnv,
                              const std::function<bool(const Placement&)>& placed) {
    // The settings text turns AutoFind off and puts this run's server first in ManualHubs, with
    // `moreHubs` appended on the same line. `other` follows after a newline.
    program.reset(new WindowProgram(display,
                                    "[General]\nAutoFind=0\n" + general + "[Settings]\nManualHubs=" +
                                        serverList({&server}) + moreHubs + "\n" + other,
                                    sim, tools, extraEnv, programArgs));
    if (!program->started() || !sim.ready()) return false;
    window = program->waitWindow("^Quorvane Client$", 60s);
    // Both an empty window id and a failed waitUsed(9, false) end the start, and neither waits for
    // placement.
    if (window.empty() || !program->waitUsed(9, false)) return false;
    main = waitPlacement(display.display(), window, placed);
    return main && placed(*main);
}

bool ManagedRun::askForAdmin() {
    // The server's line count is taken before asking, so only an ADMIN_REQUESTED line printed
    // after this request counts.
    const size_t from = server.lines().size();
    return testsupport::askForAdmin(display, window) && server.waitForLine("ADMIN_REQUESTED", 20s, from);
}

bool menuItem(WindowProgram& program, const std::string& window, std::vector<std::string> selectKeys,
              const std::vector<std::string>& itemKeys) {
    if (!program.openMenu(window, selectKeys)) return false;
    // The 300 ms delay between keys gives the opened menu time to take the keyboard before the
    // item keys arrive.
    std::vector<std::string> keys = {"key", "--delay", "300"};
    keys.insert(keys.end(), itemKeys.begin(), itemKeys.end());
    program.xdotool(keys);
    return true;
}

bool gone(WindowProgram& program, const std::string& title) {
    return waitFor([&] { return program.findWindow(title).empty(); }, 20s);
}

std::optional<Placement> shoot(ManagedRun& run, const std::string& title, const std::string& shot,
                               const Placement& main) {
    const std::string dialog = run.program->waitWindow(title, 20s);
    if (dialog.empty()) return std::nullopt;
    std::optional<Placement> placed =
        waitPlacement(run.display.display(), dialog, [&](const Placement& p) { return centredOn(p, main); });
    if (placed) {
        EXPECT_TRUE(centredOn(*placed, main)) << title << ": " << *placed << ", the main window " << main;
    }
    run.display.settle();  // drawn: the screenshot is for the eye
    EXPECT_TRUE(run.display.screenshot(screenshotPath(shot)));
    return placed;
}

void pressEscapeIn(WindowProgram& program, const std::string& title) {
    // windowactivate --sync waits until the window is active, so the Escape goes to that window
    // and not to whichever one had focus.
    program.xdotool({"windowactivate", "--sync", program.findWindow(title)});
    program.xdotool({"key", "Escape"});
}

}  // namespace testsupport
