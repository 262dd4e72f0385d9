// The desktop program beside a system tray that goes and comes, as a desktop's panel that crashes or restarts:
// the program lives on (its device stays in use), its window shows once the icon is lost, and the icon docks in
// the next tray; a tray that starts after the program takes the icon too. On a private display with openbox
// and the test tray (tools/qv-test-tray), which ends as a crash does (killed); screenshots under
// <build>/screenshots/tray-*.png, to be looked at.
#include <gtest/gtest.h>

#include "support/ManagedRun.h"
#include "support/TrayProcess.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kMainWindow = "^Quorvane Client$";

// The program's run beside the server of ManagedRun: auto-find off, the server on the manual list, its log in
// a file of the test's.
struct TrayRun {
    explicit TrayRun(const std::vector<std::string>& args)
        : run({"--push-records", "--device-ext", "address=9,vid=1,pid=2,product=Stick"}) {
        if (run.display.display().empty() || !run.serverStarted) return;
        log = dir.file("client.log");
        std::vector<std::string> all = {"-l", log};
        all.insert(all.end(), args.begin(), args.end());
        arguments = all;
    }
    bool start() {
        run.program.reset(new WindowProgram(run.display,
                                            "[General]\nAutoFind=0\n[Settings]\nManualHubs=" +
                                                serverList({&run.server}) + "\n",
                                            run.sim, run.tools, {}, arguments));
        return run.program->started() && run.sim.ready() && run.program->waitUsed(9, false);
    }
    std::string logText() const { return readFile(log); }
    bool logHas(const std::string& text) const {
        return waitFor([&] { return logText().find(text) != std::string::npos; }, 30s);
    }

    ManagedRun run;
    TempDir dir;
    std::string log;
    std::vector<std::string> arguments;
};
}  // namespace

struct TrayGoesCase {
    const char* name;
    bool hiddenStart;  // "-g": only the icon shows at start
    bool saveIcons;    // the tray hands its icons back to the root window when it ends
};
void PrintTo(const TrayGoesCase& c, std::ostream* out) { *out << c.name; }

class ProgramTrayGoes : public ::testing::TestWithParam<TrayGoesCase> {};

TEST_P(ProgramTrayGoes, TheProgramLivesShowsItsWindowAndDocksInTheNextTray) {
    const TrayGoesCase& c = GetParam();
    TrayRun tray({c.hiddenStart ? "-g" : "-e"});
    if (tray.run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(tray.run.serverStarted);
    TrayProcess first;
    ASSERT_TRUE(first.start(tray.run.display.display(), c.saveIcons));
    ASSERT_TRUE(tray.start()) << tray.logText();
    ASSERT_FALSE(first.waitOutput("DOCKED", 60s).empty()) << tray.logText();
    WindowProgram& program = *tray.run.program;
    EXPECT_EQ(program.findWindow(kMainWindow).empty(), c.hiddenStart);
    ASSERT_NE(program.send("USE,testhub.local.9").find("OK"), std::string::npos);
    ASSERT_TRUE(program.waitUsed(9, true));

    // The panel crashes: its tray goes, and the icon's window with it (or back to the root window).
    first.stop();
    ASSERT_TRUE(tray.logHas("The system tray went away with the tray icon: the main window shows instead"))
        << tray.logText() << program.process().stderrText();
    const std::string window = program.waitWindow(kMainWindow, 30s);
    EXPECT_FALSE(window.empty()) << tray.logText();
    EXPECT_NE(program.send("VERSION").find("5.4.7"), std::string::npos) << program.process().stderrText();
    EXPECT_TRUE(program.device(9) && program.waitUsed(9, true));
    EXPECT_EQ(tray.run.sim.countRecords("DETACH"), 0);
    tray.run.display.settle();
    EXPECT_TRUE(tray.run.display.screenshot(screenshotPath(std::string("tray-gone-") + c.name)));

    // The panel comes back: the icon docks in its tray.
    TrayProcess second;
    ASSERT_TRUE(second.start(tray.run.display.display()));
    EXPECT_FALSE(second.waitOutput("DOCKED", 30s).empty()) << tray.logText();
    EXPECT_TRUE(tray.logHas("A system tray came: the tray icon shows in it")) << tray.logText();
    tray.run.display.settle();
    EXPECT_TRUE(tray.run.display.screenshot(screenshotPath(std::string("tray-back-") + c.name)));
    EXPECT_TRUE(program.waitUsed(9, true));

    program.send("EXIT");
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
}

INSTANTIATE_TEST_SUITE_P(
    Panels, ProgramTrayGoes,
    ::testing::Values(TrayGoesCase{"HiddenStartTrayCrashes", true, false},
                      TrayGoesCase{"HiddenStartTrayHandsIconsBack", true, true},
                      TrayGoesCase{"ShownStartTrayCrashes", false, false}),
    [](const ::testing::TestParamInfo<TrayGoesCase>& info) { return std::string(info.param.name); });

// Started without a tray the window shows; a tray that starts afterwards takes the icon, and from then on the
// close box hides the window to it (without a tray it only minimises the window).
TEST(ProgramTrayComes, ATrayThatStartsAfterTheProgramTakesTheIcon) {
    TrayRun tray({"-g"});
    if (tray.run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(tray.run.serverStarted);
    ASSERT_TRUE(tray.start()) << tray.logText();
    WindowProgram& program = *tray.run.program;
    const std::string window = program.waitWindow(kMainWindow, 60s);
    ASSERT_FALSE(window.empty()) << tray.logText();

    TrayProcess late;
    ASSERT_TRUE(late.start(tray.run.display.display()));
    ASSERT_FALSE(late.waitOutput("DOCKED", 30s).empty()) << tray.logText();
    EXPECT_TRUE(tray.logHas("A system tray came: the tray icon shows in it")) << tray.logText();
    tray.run.display.settle();
    EXPECT_TRUE(tray.run.display.screenshot(screenshotPath("tray-late")));

    program.xdotool({"windowactivate", "--sync", window});
    program.xdotool({"key", "alt+F4"});  // openbox closes the active window
    EXPECT_TRUE(gone(program, kMainWindow));
    program.send("SHOW");
    EXPECT_FALSE(program.waitWindow(kMainWindow, 30s).empty());
    program.send("EXIT");
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
}

// The window of a start minimised to the tray, filled while hidden with a server's 60 devices (more rows than
// the screen holds) and then shown from the tray, comes up at the size and place stored, as a window shown at
// start does; the exit stores them unchanged (it came up grown by the window manager's frame and as tall as the
// screen, and stored that).
TEST(ProgramTrayStart, TheWindowShownFromTheTrayKeepsItsStoredSizeAndPlace) {
    XvfbServer display{WindowManager::openbox};
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    TempDir dir;
    std::string devices;
    for (int address = 1; address <= 60; ++address)
        devices += "1234:5678:" + std::to_string(address) + ":Maker:Stick number " + std::to_string(address) + "\n";
    writeFile(dir.file("devices"), devices);
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--devices", dir.file("devices")}));
    SimProcess sim;
    FakeTools tools;
    const std::string stored = "MainFrameWidth=620\nMainFrameHeight=330\nMainFrameX=200\nMainFrameY=150\n";
    const std::string config = "[General]\nAutoFind=0\n" + stored + "[Settings]\nManualHubs=" + serverList({&server}) +
                               "\n";
    auto storedUnchanged = [&](WindowProgram& program) {
        const std::string text = program.configText();
        for (const char* line : {"MainFrameWidth=620\n", "MainFrameHeight=330\n", "MainFrameX=200\n", "MainFrameY=150\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    };

    // Shown at start, without a tray: where and how large the stored window is.
    std::optional<Placement> atStart;
    {
        WindowProgram program(display, config, sim, tools);
        ASSERT_TRUE(program.started() && sim.ready());
        ASSERT_TRUE(program.waitUsed(60, false));
        const std::string window = program.waitWindow(kMainWindow, 60s);
        ASSERT_FALSE(window.empty()) << program.process().stderrText();
        atStart = waitPlacement(display.display(), window, [](const Placement& p) { return frameAt(p, 200, 150); });
        ASSERT_TRUE(atStart && frameAt(*atStart, 200, 150)) << (atStart ? *atStart : Placement());
        EXPECT_EQ(program.send("EXIT"), "OK\n");
        ASSERT_EQ(program.process().wait(30s), 0);
        storedUnchanged(program);
    }

    // Started minimised beside a tray, then shown from it ("SHOW", as the icon's Show does).
    TrayProcess tray;
    ASSERT_TRUE(tray.start(display.display()));
    WindowProgram program(display, config, sim, tools, {}, {"-g"});
    ASSERT_TRUE(program.started());
    ASSERT_FALSE(tray.waitOutput("DOCKED", 60s).empty()) << program.process().stderrText();
    ASSERT_TRUE(program.waitUsed(60, false));  // the tree is full before the window first shows
    EXPECT_TRUE(program.findWindow(kMainWindow).empty());
    program.send("SHOW");
    const std::string window = program.waitWindow(kMainWindow, 30s);
    ASSERT_FALSE(window.empty());
    const std::optional<Placement> shown = waitPlacement(display.display(), window, [&](const Placement& p) {
        return frameAt(p, 200, 150) && p.width == atStart->width && p.height == atStart->height;
    });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(frameAt(*shown, 200, 150)) << *shown;
    EXPECT_EQ(shown->width, atStart->width) << *shown << ", at start " << *atStart;
    EXPECT_EQ(shown->height, atStart->height) << *shown << ", at start " << *atStart;
    display.settle();
    EXPECT_TRUE(display.screenshot(screenshotPath("tray-shown-stored-size")));
    EXPECT_EQ(program.send("EXIT"), "OK\n");
    ASSERT_EQ(program.process().wait(30s), 0);
    storedUnchanged(program);
}

namespace {
// A dialog of the main window, opened from its menus by keyboard.
struct DialogCase {
    const char* name;
    const char* title;
    std::vector<std::string> selectKeys;
    std::vector<std::string> itemKeys;
};
void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }
}  // namespace

class ProgramTrayFocus : public ::testing::TestWithParam<DialogCase> {};

// With a tray at start the main window keeps out of the task bar, and a window manager then hands the keyboard
// to no window when a dialog closes: the program gives it back to the main window, where keys work at once.
TEST_P(ProgramTrayFocus, TheMainWindowHasTheKeyboardAfterTheDialogCloses) {
    const DialogCase& c = GetParam();
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", "address=9,vid=1,pid=2,product=Stick"});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    TrayProcess tray;
    ASSERT_TRUE(tray.start(run.display.display()));
    ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    ASSERT_FALSE(tray.waitOutput("DOCKED", 30s).empty());
    WindowProgram& program = *run.program;

    ASSERT_TRUE(menuItem(program, run.window, c.selectKeys, c.itemKeys));
    ASSERT_FALSE(program.waitWindow(c.title, 20s).empty());
    pressEscapeIn(program, c.title);
    ASSERT_TRUE(gone(program, c.title));
    auto active = [&] {
        std::string id = program.xdotool({"getactivewindow"});
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    };
    EXPECT_TRUE(waitFor([&] { return !active().empty() && std::stoul(active()) == std::stoul(run.window); }, 20s))
        << "the active window is " << active();
    // A key typed now, into whatever has the keyboard, reaches the tree: Shift+F10 opens its node's menu.
    const std::vector<std::string> before = run.display.windows("");
    program.xdotool({"key", "shift+F10"});
    EXPECT_FALSE(run.display.waitForNewWindow(before).empty()) << "the key went nowhere";
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath(std::string("tray-focus-after-") + c.name)));
    program.xdotool({"key", "Escape"});
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, ProgramTrayFocus,
    ::testing::Values(DialogCase{"HubProperties", "^Hub Properties$", {"Home", "Down"}, {"Up", "Return"}},
                      DialogCase{"DeviceProperties", "^Device Properties$", {"End"}, {"Up", "Return"}},
                      DialogCase{"SpecifyHubs", "^Specify Hubs$", {"Home"}, {"Down", "Down", "Return"}},
                      DialogCase{"AdvancedSettings", "^Advanced Settings$", {"Home"}, {"Up", "Up", "Up", "Return"}},
                      DialogCase{"About", "^About$", {"Home"}, {"Up", "Up", "Return"}}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });
