// The program started with no arguments under a private Xvfb display: the desktop mode shows its window.
#include <signal.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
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
                              {{"DISPLAY", display.display()}, {"QV_IPC_PATH", dir.file("qvc")}, {"HOME", dir.path()},
                               {"NO_AT_BRIDGE", "1"}}));
    // A real main window, not a stub of a few pixels: wait until it is mapped and drawn at its size.
    std::pair<int, int> area;
    bool windowShown = testsupport::waitFor(
        [&] {
            if (!display.screenshot(shot) || colourCount(shot) < 2) return false;
            area = drawnArea(shot);
            return area.first >= 300 && area.second >= 300;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(windowShown) << area.first << "x" << area.second << " " << desktop.stderrText();
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.wait(std::chrono::seconds(10)), 0) << desktop.stderrText();
}
