// The desktop program on a private Xvfb display with a window manager (openbox), as users run it: the main
// window opens at its size and the toolkit reports no layout fault at start, centred or at its stored place
// (also without a window manager), the dialogs open centred on the main window at their sizes with every
// text whole (screenshots under <build>/screenshots/wm-*.png, to be looked at), and Escape closes the
// password prompt and the statistics window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kLongName = "address=9,vid=1,pid=2,product=Example Storage Device of a Long Name";
}  // namespace

TEST(ProgramWindowManager, MainWindowOpensAtItsSizeWithoutToolkitFaults) {
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", kLongName});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    const std::optional<Placement> placed = mappedPlacement(run.display.display(), run.window);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(run.display.screenshot(screenshotPath("wm-main-window")));
    // 400 x 250 with the manager's frame: not the passing size of a few pixels the toolkit reports while
    // the manager adds its frame.
    EXPECT_GE(placed->width, 380);
    EXPECT_GE(placed->height, 200);
    // The tree has been laid out with the server's device in it; the toolkit found nothing to complain of.
    EXPECT_EQ(run.program->process().stderrText().find("CRITICAL"), std::string::npos)
        << run.program->process().stderrText();
    run.program->send("EXIT");
    run.program->process().wait(30s);
    EXPECT_EQ(run.program->configText().find("MainFrameWidth=4\n"), std::string::npos) << run.program->configText();
}

// A server and a device of long names and a long serial number, with two ignored devices (one of a long
// serial number): the texts that the dialogs must show whole.
const std::vector<std::string> kLongTexts = {
    "--push-records", "--name", "Renamed Hub in the Meeting Room on Floor Three", "--serial",
    "QV-SERIAL-0123456789-ABCDEFGHIJ", "--device-ext", kLongName, "--ignored",
    "0781/5581/4C530001230819117432ABCDEF012345", "--ignored", "046d/c52b"};

// The program on a server of those texts, its main window shown centred.
class ProgramWindowManagerTexts : public ::testing::Test {
protected:
    void SetUp() override {
        if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        ASSERT_TRUE(run.serverStarted);
        ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    }
    ManagedRun run{kLongTexts};
};

TEST_F(ProgramWindowManagerTexts, DevicePropertiesShowTheirTextsWhole) {
    WindowProgram& program = *run.program;

    // Device Properties: the device is the last node, Properties its menu's last item.
    ASSERT_TRUE(menuItem(program, run.window, {"End"}, {"Up", "Return"}));
    std::optional<Placement> device = shoot(run, "^Device Properties$", "wm-device-properties", *run.main);
    ASSERT_TRUE(device);
    EXPECT_GE(device->width, 500);
    pressEscapeIn(program, "^Device Properties$");
    ASSERT_TRUE(gone(program, "^Device Properties$"));
}

TEST_F(ProgramWindowManagerTexts, HubPropertiesAndIgnoredDevicesShowTheirTextsWhole) {
    WindowProgram& program = *run.program;

    // Hub Properties: the server is the root's first child.
    ASSERT_TRUE(menuItem(program, run.window, {"Home", "Down"}, {"Up", "Return"}));
    std::optional<Placement> server = shoot(run, "^Hub Properties$", "wm-server-properties", *run.main);
    ASSERT_TRUE(server);
    EXPECT_GE(server->width, 500);

    // Ignored Devices: the "(Unignore)" link right of the "Ignored devices:" label, below the serial number;
    // the server's two entries are listed under the column heading.
    const std::string properties = program.findWindow("^Hub Properties$");
    program.xdotool({"mousemove", "--window", properties, "--sync", "180", "240"});
    program.xdotool({"click", "1"});
    EXPECT_TRUE(run.server.waitForLine("IGNORE_LIST", 20s));
    std::optional<Placement> ignores = shoot(run, "^Ignored Devices$", "wm-ignored-devices", *run.main);
    ASSERT_TRUE(ignores);
    pressEscapeIn(program, "^Ignored Devices$");
    ASSERT_TRUE(gone(program, "^Ignored Devices$"));
    pressEscapeIn(program, "^Hub Properties$");
    ASSERT_TRUE(gone(program, "^Hub Properties$"));
}

TEST_F(ProgramWindowManagerTexts, AdvancedSettingsShowEveryPageWhole) {
    WindowProgram& program = *run.program;

    // Advanced Settings: third item from the bottom of the root menu; every tab is shown.
    ASSERT_TRUE(menuItem(program, run.window, {"Home"}, {"Up", "Up", "Up", "Return"}));
    std::optional<Placement> settings = shoot(run, "^Advanced Settings$", "wm-settings", *run.main);
    ASSERT_TRUE(settings);
    // Every further tab page, each shot once the screen shows it (the screen differs from the page before).
    program.xdotool({"windowactivate", "--sync", program.findWindow("^Advanced Settings$")});
    for (int page = 2; page <= 7; ++page) {
        const std::string before = run.display.capture();
        program.xdotool({"key", "ctrl+Page_Down"});
        EXPECT_TRUE(run.display.waitForChangeDrawn(before, 10s)) << "tab page " << page << " never showed";
        EXPECT_TRUE(run.display.screenshot(screenshotPath("wm-settings-tab" + std::to_string(page))));
    }
    pressEscapeIn(program, "^Advanced Settings$");
    ASSERT_TRUE(gone(program, "^Advanced Settings$"));
}

TEST(ProgramWindowManager, SpecifyHubsShowsItsEntriesWhole) {
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", kLongName});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    TestServerProcess second;
    ASSERT_TRUE(second.start({"--name", "Second Hub in the Meeting Room on Floor Three"}));
    ASSERT_TRUE(run.startProgram("", "", "," + serverList({&second}))) << run.program->process().stderrText();
    WindowProgram& program = *run.program;
    // Specify Hubs: the root menu's second item; the list holds both servers.
    menuItem(program, run.window, {"Home"}, {"Down", "Down", "Return"});
    std::optional<Placement> hubs = shoot(run, "^Specify Hubs$", "wm-specify-hubs", *run.main);
    ASSERT_TRUE(hubs);
    pressEscapeIn(program, "^Specify Hubs$");
    EXPECT_TRUE(gone(program, "^Specify Hubs$"));
}

TEST(ProgramWindowManager, EscapeClosesThePasswordPrompt) {
    // The digest of "pw".
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", kLongName, "--password",
                    "9:8fe4c11451281c094a6578e6ddbf5eed"});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    WindowProgram& program = *run.program;
    ASSERT_TRUE(menuItem(program, run.window, {"End"}, {"Down", "Return"}));  // Use: the menu's first item
    const std::string title = "^Please enter the password to use this device$";
    std::optional<Placement> prompt = shoot(run, title, "wm-password-prompt", *run.main);
    ASSERT_TRUE(prompt);
    pressEscapeIn(program, title);
    EXPECT_TRUE(gone(program, title));
    // Escape answers like Cancel: no password goes to the server and the device stays free.
    for (const std::string& line : run.server.lines()) EXPECT_EQ(line.find("ok=1"), std::string::npos) << line;
    EXPECT_TRUE(program.waitUsed(9, false));
}

TEST(ProgramWindowManager, StatisticsLegendOfThirteenServersFitsAndEscapeClosesIt) {
    testsupport::XvfbServer display{testsupport::WindowManager::openbox};
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    // The thirteen servers start side by side.
    std::vector<std::unique_ptr<TestServerProcess>> servers;
    std::vector<const TestServerProcess*> list;
    std::vector<std::future<bool>> started;
    for (int i = 0; i < 13; ++i) {
        servers.push_back(std::make_unique<TestServerProcess>());
        list.push_back(servers.back().get());
        started.push_back(std::async(std::launch::async, [server = servers.back().get(), i] {
            return server->start({"--name", "Hub " + std::to_string(i + 1), "--serial", "SER-" + std::to_string(i + 1)});
        }));
    }
    for (std::future<bool>& each : started) ASSERT_TRUE(each.get());
    SimProcess sim;
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    WindowProgram program(display,
                          "[General]\nAutoFind=0\n[Transport]\nPingInterval=1\n[Settings]\nManualHubs=" +
                              serverList(list) + "\n",
                          sim, tools);
    ASSERT_TRUE(program.started() && sim.ready());
    const std::string window = program.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(window.empty()) << program.process().stderrText();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const std::string state = program.send("GET CLIENT STATE");
            size_t count = 0;
            for (size_t at = state.find("<server"); at != std::string::npos; at = state.find("<server", at + 1))
                ++count;
            return count == 13;
        },
        60s));
    const std::string statistics = program.openStatistics(window);
    ASSERT_FALSE(statistics.empty());
    // Once every server has sent a ping time the legend has thirteen rows, and the window has grown
    // from its 600 x 300 to hold them.
    std::optional<Placement> placed;
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return (placed = mappedPlacement(display.display(), statistics)) && placed->height > 300; }, 30s));
    // A later round of ping times drawn (the graph moves on with each, so it is never still): the screenshot
    // is for the eye.
    EXPECT_TRUE(display.waitForChange(display.capture()));
    EXPECT_TRUE(display.screenshot(screenshotPath("wm-statistics-thirteen")));
    program.xdotool({"windowactivate", "--sync", statistics});
    program.xdotool({"key", "Escape"});
    EXPECT_TRUE(testsupport::waitFor([&] { return program.findWindow("^Statistics$").empty(); }, 20s));
}

// Where the main window opens: centred when no place is stored (a stored 0 counts as none) or the stored
// place lies on no display, else at the stored place; with and without a window manager, its size kept.
struct PlaceCase {
    const char* name;
    testsupport::WindowManager manager;
    const char* stored;  // the [General] lines of the stored place
    int frameX, frameY;  // where the frame's top left must be
};
static void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

const PlaceCase kPlaceCases[] = {
    {"centredUnderManager", testsupport::WindowManager::openbox, "MainFrameX=0\nMainFrameY=0\n", kCentredX, kCentredY},
    {"storedUnderManager", testsupport::WindowManager::openbox, "MainFrameX=300\nMainFrameY=120\n", 300, 120},
    {"offEveryDisplayUnderManager", testsupport::WindowManager::openbox, "MainFrameX=3000\nMainFrameY=2000\n",
     kCentredX, kCentredY},
    {"centredWithoutManager", testsupport::WindowManager::none, "", kCentredX, kCentredY},
    {"storedWithoutManager", testsupport::WindowManager::none, "MainFrameX=300\nMainFrameY=120\n", 300, 120},
};

class ProgramMainWindowPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ProgramMainWindowPlace, OpensWhereItShouldAtItsSize) {
    const PlaceCase& c = GetParam();
    testsupport::XvfbServer display{c.manager};
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    SimProcess sim;
    FakeTools tools;
    WindowProgram program(display, std::string("[General]\nAutoFind=0\n") + c.stored, sim, tools);
    ASSERT_TRUE(program.started() && sim.ready());
    const std::string window = program.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(window.empty()) << program.process().stderrText();
    const std::optional<Placement> placed = waitPlacement(
        display.display(), window, [&](const Placement& p) { return frameAt(p, c.frameX, c.frameY); });
    ASSERT_TRUE(placed) << "never mapped";
    EXPECT_TRUE(frameAt(*placed, c.frameX, c.frameY)) << *placed;
    // 400 x 250 in all, the manager's frame included: not the toolkit's smallest size.
    EXPECT_GE(placed->width, 390) << *placed;
    EXPECT_GE(placed->height, 220) << *placed;
    EXPECT_TRUE(display.screenshot(screenshotPath(std::string("wm-main-") + c.name)));
}

INSTANTIATE_TEST_SUITE_P(Places, ProgramMainWindowPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// A window the user does not move stays where it was stored, run after run: the place written at exit is
// the frame's top left, the corner the next start puts at the stored place (it once crept down and right
// by the manager's frame on every start). The size written is kept too.
TEST(ProgramWindowManager, StoredPlaceStaysOverRestartsWithoutAMove) {
    testsupport::XvfbServer display{testsupport::WindowManager::openbox};
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    SimProcess sim;
    FakeTools tools;
    WindowProgram program(display, "[General]\nAutoFind=0\nMainFrameX=300\nMainFrameY=80\n", sim, tools);
    ASSERT_TRUE(program.started() && sim.ready());
    std::string width, height;
    for (int run = 0; run < 3; ++run) {
        if (run > 0) {
            ASSERT_TRUE(program.restart());
        }
        const std::string window = program.waitWindow("^Quorvane Client$", 60s);
        ASSERT_FALSE(window.empty()) << program.process().stderrText();
        const std::optional<Placement> placed =
            waitPlacement(display.display(), window, [](const Placement& p) { return frameAt(p, 300, 80); });
        ASSERT_TRUE(placed) << "never mapped";
        EXPECT_TRUE(frameAt(*placed, 300, 80)) << "start " << run + 1 << ": " << *placed;
        EXPECT_TRUE(display.screenshot(screenshotPath("wm-main-restart-" + std::to_string(run + 1))));
        EXPECT_EQ(program.send("EXIT"), "OK\n");
        ASSERT_EQ(program.process().wait(30s), 0);
        const std::string config = program.configText();
        EXPECT_NE(config.find("MainFrameX=300\n"), std::string::npos) << "start " << run + 1 << ":\n" << config;
        EXPECT_NE(config.find("MainFrameY=80\n"), std::string::npos) << "start " << run + 1 << ":\n" << config;
        // The size, as the first run stored it, comes back unchanged.
        const size_t w = config.find("MainFrameWidth="), h = config.find("MainFrameHeight=");
        ASSERT_NE(w, std::string::npos);
        ASSERT_NE(h, std::string::npos);
        const std::string thisWidth = config.substr(w, config.find('\n', w) - w);
        const std::string thisHeight = config.substr(h, config.find('\n', h) - h);
        if (run == 0) width = thisWidth, height = thisHeight;
        EXPECT_EQ(thisWidth, width) << "start " << run + 1;
        EXPECT_EQ(thisHeight, height) << "start " << run + 1;
    }
}
