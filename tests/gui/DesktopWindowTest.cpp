// The program started with no arguments under a private Xvfb display: the desktop mode shows its window.
#include <signal.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ProgramEnvironment.h"
#include "support/XvfbServer.h"

using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
// Number of distinct colours in a PNG (a blank screen has one).
int colourCount(const std::string& png) {
    ChildProcess identify;
    identify.run("/usr/bin/identify", {"-format", "%k", png});
    return std::atoi(identify.stdoutText().c_str());
}

// Width and height of the box around everything that differs from the empty screen ("WxH+X+Y").
std::pair<int, int> drawnArea(const std::string& png) {
    ChildProcess identify;
    identify.run("/usr/bin/identify", {"-format", "%@", png});
    int width = 0, height = 0;
    sscanf(identify.stdoutText().c_str(), "%dx%d", &width, &height);
    return {width, height};
}
}  // namespace

TEST(DesktopWindow, StartsWithWindowAndEndsOnSigterm) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    std::string blank = dir.file("blank.png"), shot = dir.file("shot.png");
    ASSERT_TRUE(display.screenshot(blank));
    ASSERT_EQ(colourCount(blank), 1);

    // Auto-find stays off through the per-user configuration: no test browses the network.
    testsupport::writeFile(dir.file(".qvui"), "[General]\nAutoFind=0\n");
    ChildProcess desktop;
    ASSERT_TRUE(desktop.start(testsupport::programPath("Quorvane"), {},
                              testsupport::ProgramEnvironment(dir, display.display()).values()));
    // A real main window, not a stub of a few pixels: wait until it is mapped and drawn at its size.
    std::pair<int, int> area;
    bool windowShown = testsupport::waitFor(
        [&] {
            if (!display.screenshot(shot) || colourCount(shot) < 2) return false;
            area = drawnArea(shot);
            return area.first >= 380 && area.second >= 230;  // the default 400 x 250
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(windowShown) << area.first << "x" << area.second << " " << desktop.stderrText();
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.wait(std::chrono::seconds(10)), 0) << desktop.stderrText();
}

TEST(DesktopWindow, SecondStartAsksTheRunningWindowToShowItselfAndEnds) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    testsupport::writeFile(dir.file(".qvui"), "[General]\nAutoFind=0\n");
    const std::map<std::string, std::string> env = testsupport::ProgramEnvironment(dir, display.display()).values();
    const std::string log = dir.file("first.log");
    ChildProcess first;
    ASSERT_TRUE(first.start(testsupport::programPath("Quorvane"), {"-l", log}, env));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(log).find("IPC available at") != std::string::npos; },
        std::chrono::seconds(20)))
        << first.stderrText();

    // The running desktop answers "IS SERVICE" with "FALSE"; the second start sends "SHOW" and ends.
    ChildProcess second;
    EXPECT_EQ(second.run(testsupport::programPath("Quorvane"), {}, env, std::chrono::seconds(20)), 0)
        << second.stderrText();
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(log).find("IPC request: SHOW") != std::string::npos; },
        std::chrono::seconds(5)))
        << testsupport::readFile(log);
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(std::chrono::seconds(10)), 0) << first.stderrText();
}
