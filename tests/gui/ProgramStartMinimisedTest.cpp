// "-g" starts the desktop program minimised to its tray icon; where the desktop has no tray area to show the
// icon in, the main window shows instead, or nothing would be left to bring it back. On a private display
// with a window manager (openbox), without a tray and with the test tray (tools/qv-test-tray); screenshots
// under <build>/screenshots/start-minimised-*.png, to be looked at.
#include <gtest/gtest.h>

#include "support/ManagedRun.h"
#include "support/TrayProcess.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kMainWindow = "^Quorvane Client$";
const char* const kConfig = "[General]\nAutoFind=0\n";
}  // namespace

// The two ways to start minimised: the switch, and the setting the root menu's "Start minimized" keeps.
struct MinimisedStart {
    const char* name;
    const char* config;
    std::vector<std::string> args;
};
static void PrintTo(const MinimisedStart& c, std::ostream* out) { *out << c.name; }

class ProgramStartMinimisedWithoutATray : public ::testing::TestWithParam<MinimisedStart> {};

TEST_P(ProgramStartMinimisedWithoutATray, TheMainWindowShows) {
    XvfbServer display(WindowManager::openbox);
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    SimProcess sim;
    FakeTools tools;
    TempDir dir;
    const std::string log = dir.file("client.log");
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"-l", log});
    WindowProgram program(display, GetParam().config, sim, tools, {}, args);
    ASSERT_TRUE(program.started());
    const std::string window = program.waitWindow(kMainWindow, 60s);
    ASSERT_FALSE(window.empty()) << program.process().stderrText();
    display.settle();
    EXPECT_TRUE(display.screenshot(screenshotPath(std::string("start-minimised-no-tray-") + GetParam().name)));
    program.send("EXIT");
    EXPECT_EQ(program.process().wait(30s), 0);
    EXPECT_NE(readFile(log).find("No system tray to show the icon in: the main window shows"), std::string::npos)
        << readFile(log);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramStartMinimisedWithoutATray,
                         ::testing::Values(MinimisedStart{"Switch", kConfig, {"-g"}},
                                           MinimisedStart{"Setting", "[General]\nAutoFind=0\nAutoMinimize=1\n", {}}),
                         [](const ::testing::TestParamInfo<MinimisedStart>& info) { return info.param.name; });

TEST(ProgramStartMinimised, WithATrayItStartsAsTheTrayIconAlone) {
    XvfbServer display(WindowManager::openbox);
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    TrayProcess tray;
    ASSERT_TRUE(tray.start(display.display()));
    SimProcess sim;
    FakeTools tools;
    WindowProgram program(display, kConfig, sim, tools, {}, {"-g"});
    ASSERT_TRUE(program.started());
    ASSERT_FALSE(tray.waitOutput("DOCKED", 60s).empty()) << program.process().stderrText();
    // The program has answered a command since it docked its icon: its start is over, and no window shows.
    EXPECT_NE(program.send("VERSION").find("5."), std::string::npos);
    display.settle();
    EXPECT_TRUE(display.screenshot(screenshotPath("start-minimised-tray")));
    EXPECT_TRUE(program.findWindow(kMainWindow).empty());
    // The window was there all along, hidden: "SHOW" brings it.
    program.send("SHOW");
    EXPECT_FALSE(program.waitWindow(kMainWindow, 30s).empty());
    program.send("EXIT");
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
}
