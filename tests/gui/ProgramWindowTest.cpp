// The desktop program under a private Xvfb display, with the test USB server (two devices, one in use by
// another client) and the stand-in driver: the window and its tree, a use and stop through "-t", a
// keyboard walk with xdotool (Shift+F10 and the device menu, Return), a resize stored in the
// configuration, a server that goes away, and Exit from the root menu. Screenshots are saved under
// <build>/screenshots/ to be looked at.
#include <gtest/gtest.h>

#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {
constexpr uint32_t kFree = 9;     // "Stick", free
constexpr uint32_t kTaken = 7;    // "Printer", in use by alice (501) at mac1
}  // namespace

TEST(ProgramWindow, TreeFollowsUseStopAndAServerThatGoes) {
    WindowRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    EXPECT_NE(program.xdotool({"getwindowgeometry", run.window}).find("Geometry: 400x250"), std::string::npos);
    run.display.settle();  // the tree painted before the picture
    EXPECT_TRUE(run.display.screenshot(screenshotPath("window-tree")));

    // Use and stop through the command interface; each turns the device's node.
    std::string before = run.display.capture();
    EXPECT_NE(program.send("USE,testhub.local.9").find("OK"), std::string::npos);
    ASSERT_TRUE(program.waitUsed(kFree, true));
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("window-in-use")));
    before = run.display.capture();
    program.send("STOP USING,testhub.local.9");
    ASSERT_TRUE(program.waitUsed(kFree, false));
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("window-stopped")));

    // The server goes away: its node goes with it.
    before = run.display.capture();
    run.server.stop();
    EXPECT_TRUE(testsupport::waitFor([&] { return !program.device(kTaken); }, 30s))
        << program.send("GET CLIENT STATE");
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("window-server-gone")));
}

TEST(ProgramWindow, KeyboardWalkResizeAndExit) {
    WindowRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    const std::string& window = run.window;
    auto& display = run.display;
    // The keyboard: the free device is the last node; Shift+F10 opens its menu, whose first item uses it.
    program.xdotool({"windowfocus", "--sync", window});
    const std::string before = display.capture();
    program.xdotool({"key", "End"});
    EXPECT_TRUE(display.waitForChangeDrawn(before));  // the last node selected
    EXPECT_TRUE(display.screenshot(screenshotPath("window-walk")));
    ASSERT_TRUE(program.openMenu(window, {}));
    EXPECT_TRUE(display.screenshot(screenshotPath("window-device-menu")));
    program.xdotool({"key", "--delay", "300", "Down", "Return"});
    EXPECT_TRUE(program.waitUsed(kFree, true));
    program.xdotool({"windowfocus", "--sync", window});
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(program.waitUsed(kFree, false));

    // A resize is stored at once.
    program.xdotool({"windowsize", "--sync", window, "500", "300"});
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return program.send("CONFIG_READ_LONG,/General/MainFrameWidth,0").find("500") != std::string::npos; },
        10s));

    // Exit from the root menu: the last item.
    ASSERT_TRUE(program.openMenu(window, {"Home"}));
    EXPECT_TRUE(display.screenshot(screenshotPath("window-root-menu")));
    program.xdotool({"key", "--delay", "300", "Up", "Return"});
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
    EXPECT_NE(program.configText().find("MainFrameX="), std::string::npos) << program.configText();
}
