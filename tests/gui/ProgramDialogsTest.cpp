// The desktop dialogs in the real program under a private Xvfb display, driven by keyboard with xdotool
// against the test USB server: device properties (who uses a device, since when, its nickname), server
// properties (rename), reverse clients, and the device password prompt with Remember across a restart.
// The manual server list (a second server added and removed), a saved setting that restarts the program on
// the configuration file it was started with, a ping period refused at Save and mended in place, and the
// System Messages line for a ping period longer than the default time-out.
// Screenshots are saved under <build>/screenshots/ to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/ManagedRun.h"
#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {
const char* const kElsewhere = "address=7,vid=3,pid=4,product=Printer,state=3,clientId=alice (501),clientHost=mac1";
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";
// Prompts and questions carry the program's name as their title.
const char* const kPromptTitle = "^Quorvane Client$";

// Clicks at (x, y) inside `window` (the links of the properties dialogs sit at fixed places of their layout).
void clickAt(WindowProgram& program, const std::string& window, int x, int y) {
    program.xdotool({"mousemove", "--window", window, "--sync", std::to_string(x), std::to_string(y)});
    program.xdotool({"click", "1"});
}

// The x of the "(Rename)" link of a properties dialog: the first row's last column, at the dialog's
// right edge (the value column takes the dialog's extra width).
int renameLinkX(WindowProgram& program, const std::string& dialog) {
    const std::string geometry = program.xdotool({"getwindowgeometry", "--shell", dialog});
    const size_t at = geometry.find("WIDTH=");
    return (at == std::string::npos ? 366 : std::atoi(geometry.c_str() + at + 6)) - 50;
}

std::string serverLines(TestServerProcess& server) {
    std::string text;
    for (const std::string& line : server.lines()) text += line + "\n";
    return text;
}

// Clicks the "(Rename)" link of a properties dialog and waits for the name prompt.
bool openRenamePrompt(WindowRun& run, const std::string& dialog) {
    const std::vector<std::string> before = run.display.windows("");
    clickAt(*run.program, dialog, renameLinkX(*run.program, dialog), 19);
    return !run.display.waitForNewWindow(before, kPromptTitle).empty();
}

// Escape on the focused dialog closes it.
void pressEscape(WindowProgram& program, const std::string& window) {
    program.xdotool({"windowfocus", "--sync", window});
    program.xdotool({"key", "Escape"});
}

bool gone(WindowProgram& program, const std::string& name) {
    return testsupport::waitFor([&] { return program.findWindow(name).empty(); }, 20s);
}
// Opens Advanced Settings from the root menu (third item from the bottom: Exit, About, Settings), goes to the
// Ping page (the fourth), selects the ping period's text and types `period` over it; the dialog's id, empty
// when it did not open.
std::string typePingPeriod(WindowProgram& program, const testsupport::XvfbServer& display, const std::string& window,
                           const std::string& period) {
    if (!program.openMenu(window, {"Home"})) return "";
    program.xdotool({"key", "--delay", "300", "Up", "Up", "Up", "Return"});
    const std::string dialog = program.waitWindow("^Advanced Settings$", 20s);
    if (dialog.empty()) return "";
    program.xdotool({"windowfocus", "--sync", dialog});
    program.xdotool({"key", "--delay", "300", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "Tab"});
    program.xdotool({"key", "--delay", "100", "ctrl+a"});
    const std::string before = display.capture();
    program.xdotool({"type", "--delay", "50", period});
    EXPECT_TRUE(display.waitForChangeDrawn(before));
    return dialog;
}
}  // namespace

TEST(ProgramDialogs, DevicePropertiesShowTheOtherUserAndSetANickname) {
    WindowRun run({"--push-records", "--name", "Test Hub", "--device-ext", kElsewhere}, 7);
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    ASSERT_TRUE(program.openMenu(run.window, {"End"}));
    program.xdotool({"key", "--delay", "300", "Up", "Return"});  // Properties: the menu's last item
    const std::string dialog = program.waitWindow("^Device Properties$", 20s);
    ASSERT_FALSE(dialog.empty());
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-device-elsewhere")));

    // (Rename): the link right of the name field.
    ASSERT_TRUE(openRenamePrompt(run, dialog));
    program.xdotool({"key", "--delay", "100", "ctrl+a"});
    std::string before = run.display.capture();
    program.xdotool({"type", "--delay", "50", "Office Printer"});
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-device-nickname-prompt")));
    before = run.display.capture();
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(run.server.waitForLine("NICKNAME address=7 name=Office Printer", 20s));
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const std::optional<DeviceEvent> device = program.device(7);
            return device && device->nickname == "Office Printer";
        },
        20s));
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-device-renamed")));
    pressEscape(program, dialog);
    EXPECT_TRUE(gone(program, "^Device Properties$"));
}

TEST(ProgramDialogs, DevicePropertiesCountTheTimeInUse) {
    WindowRun run({"--push-records", "--name", "Test Hub", "--time-in-use", "3725", "--device-ext", kStick}, 9);
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    program.send("USE,testhub.local.9");
    ASSERT_TRUE(program.waitUsed(9, true));
    ASSERT_TRUE(program.openMenu(run.window, {"End"}));
    program.xdotool({"key", "--delay", "300", "Up", "Return"});
    const std::string dialog = program.waitWindow("^Device Properties$", 20s);
    ASSERT_FALSE(dialog.empty());
    EXPECT_TRUE(run.server.waitForLine("RX type=81", 20s)) << serverLines(run.server);  // the time-in-use question
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-device-since-1")));
    // The time in use counts on while the dialog shows.
    EXPECT_TRUE(run.display.waitForChangeDrawn(run.display.capture()));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-device-since-2")));
    pressEscape(program, dialog);
    EXPECT_TRUE(gone(program, "^Device Properties$"));
}

// The test server with a server version for the server's properties, and the program started on it.
WindowRun serverRun() {
    return WindowRun({"--push-records", "--name", "Test Hub", "--server-version", "6.2.1", "--device-ext", kStick}, 9);
}

TEST(ProgramDialogs, ServerPropertiesRenameTheServer) {
    WindowRun run = serverRun();
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;

    // Server Properties: the server node is the root's first child; Properties is its menu's last item.
    ASSERT_TRUE(program.openMenu(run.window, {"Home", "Down"}));
    program.xdotool({"key", "--delay", "300", "Up", "Return"});
    const std::string dialog = program.waitWindow("^Hub Properties$", 20s);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(openRenamePrompt(run, dialog));  // (Rename), right of the name field
    program.xdotool({"key", "--delay", "100", "ctrl+a"});
    program.xdotool({"type", "--delay", "50", "Lab Hub"});
    std::string before = run.display.capture();
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(run.server.waitForLine("RENAME name=Lab Hub", 20s));
    EXPECT_TRUE(testsupport::waitFor([&] { return program.send("LIST").find("Lab Hub") != std::string::npos; }, 20s));
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-server-renamed")));
    pressEscape(program, dialog);
    ASSERT_TRUE(gone(program, "^Hub Properties$"));
}

TEST(ProgramDialogs, ReverseClientsAddAClient) {
    WindowRun run = serverRun();
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;

    // Reverse Clients: two items above Properties in the server's menu; "_Add" answers Alt+A.
    ASSERT_TRUE(program.openMenu(run.window, {"Home", "Down"}));
    program.xdotool({"key", "--delay", "300", "Up", "Up", "Return"});
    const std::string reverse = program.waitWindow("^Specify Reverse Clients$", 20s);
    ASSERT_FALSE(reverse.empty());
    EXPECT_TRUE(run.server.waitForLine("REVERSE_LIST", 20s));
    program.xdotool({"windowfocus", "--sync", reverse});
    const std::vector<std::string> windows = run.display.windows("");
    program.xdotool({"key", "alt+a"});
    ASSERT_FALSE(run.display.waitForNewWindow(windows, kPromptTitle).empty());
    program.xdotool({"key", "--delay", "100", "ctrl+a"});
    program.xdotool({"type", "--delay", "50", "127.0.0.1:9000"});
    const std::string before = run.display.capture();
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(run.server.waitForLine("REVERSE_ADD client=127.0.0.1:9000", 20s));
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-reverse-clients")));
    pressEscape(program, reverse);
    EXPECT_TRUE(gone(program, "^Specify Reverse Clients$"));
    EXPECT_NE(program.send("LIST REVERSE,TESTSERIAL-0001").find("127.0.0.1:9000"), std::string::npos);
}

TEST(ProgramDialogs, RememberedDevicePasswordIsUsedAfterARestart) {
    // The digest of "pw".
    WindowRun run({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--password",
                   "9:8fe4c11451281c094a6578e6ddbf5eed"},
                  9);
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    ASSERT_TRUE(program.openMenu(run.window, {"End"}));
    program.xdotool({"key", "--delay", "300", "Down", "Return"});  // Use: the menu's first item
    const std::string prompt = program.waitWindow("^Please enter the password to use this device$", 20s);
    ASSERT_FALSE(prompt.empty());
    program.xdotool({"windowfocus", "--sync", prompt});
    const std::string empty = run.display.capture();
    program.xdotool({"type", "--delay", "50", "pw"});
    program.xdotool({"key", "--delay", "200", "Tab", "space"});  // Remember
    EXPECT_TRUE(run.display.waitForChangeDrawn(empty));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-password-prompt")));
    program.xdotool({"key", "--delay", "200", "shift+Tab", "Return"});
    ASSERT_TRUE(run.server.waitForLine("ok=1", 30s));
    ASSERT_TRUE(program.waitUsed(9, true));  // the password is kept once the use succeeded

    // A new process of the program: the saved password goes with the use request, no prompt shows. (The
    // server's lines are watched rather than the client polled: each poll is a process of its own.)
    // The use is asked once the new process lists the device.
    const size_t before = run.server.lines().size();
    ASSERT_TRUE(program.restart());
    EXPECT_TRUE(testsupport::waitFor([&] { return program.device(9).has_value(); }, 60s));
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            program.send("USE,testhub.local.9");
            return run.server.waitForLine("ok=1", 5s, before);
        },
        60s));
    EXPECT_TRUE(program.findWindow("^Please enter the password to use this device$").empty());
}

TEST(ProgramDialogs, SpecifyHubsAddsAndRemovesASecondServer) {
    WindowRun run({"--push-records", "--name", "Test Hub", "--device-ext", kStick}, 9);
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    TestServerProcess second;
    ASSERT_TRUE(second.start({"--name", "Second Hub", "--serial", "TESTSERIAL-0002"}));

    // Specify Hubs: the root menu's second item; "_Add" answers Alt+A.
    ASSERT_TRUE(program.openMenu(run.window, {"Home"}));
    program.xdotool({"key", "--delay", "300", "Down", "Down", "Return"});
    const std::string dialog = program.waitWindow("^Specify Hubs$", 20s);
    ASSERT_FALSE(dialog.empty());
    program.xdotool({"windowfocus", "--sync", dialog});
    const std::vector<std::string> windows = run.display.windows("");
    program.xdotool({"key", "alt+a"});
    ASSERT_FALSE(run.display.waitForNewWindow(windows, kPromptTitle).empty());
    const std::string entry = "127.0.0.1:" + std::to_string(second.port());
    program.xdotool({"key", "--delay", "100", "ctrl+a"});
    program.xdotool({"type", "--delay", "50", entry});
    std::string before = run.display.capture();
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(second.waitForLine("LOGIN", 30s));
    EXPECT_TRUE(
        testsupport::waitFor([&] { return program.send("LIST").find("Second Hub") != std::string::npos; }, 30s));
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-specify-hubs")));

    // Remove it: the list is sorted, so the new entry is the first or the second row (clicked in the list).
    const std::string first = "127.0.0.1:" + std::to_string(run.server.port());
    before = run.display.capture();
    clickAt(program, dialog, 60, entry < first ? 59 : 82);
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));  // the row is selected
    program.xdotool({"key", "alt+r"});
    EXPECT_TRUE(testsupport::waitFor([&] { return program.send("LIST").find("Second Hub") == std::string::npos; }, 30s))
        << program.send("LIST");
    EXPECT_NE(program.send("LIST").find("Test Hub"), std::string::npos);
    pressEscape(program, dialog);
    EXPECT_TRUE(gone(program, "^Specify Hubs$"));
}

TEST(ProgramDialogs, SavedPingPeriodRestartsTheProgram) {
    WindowRun run({"--name", "Test Hub", "--device-ext", kStick}, 9);
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    ASSERT_FALSE(typePingPeriod(program, run.display, run.window, "7").empty());
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-settings-ping")));
    const std::vector<std::string> windows = run.display.windows("");
    program.xdotool({"key", "alt+s"});
    ASSERT_FALSE(run.display.waitForNewWindow(windows, kPromptTitle).empty());  // the question whether to restart
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-settings-question")));
    program.xdotool({"key", "Return"});  // Yes
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
    EXPECT_NE(program.configText().find("PingInterval=7"), std::string::npos) << program.configText();
    // The program started again: a new process answers, on the configuration file it was started with.
    EXPECT_TRUE(testsupport::waitFor([&] { return program.send("VERSION").find("5.") != std::string::npos; }, 30s));
    EXPECT_NE(program.send("CONFIG_READ_LONG,/Transport/PingInterval,0").find("7"), std::string::npos);
    EXPECT_TRUE(testsupport::waitFor([&] { return program.send("LIST").find("Test Hub") != std::string::npos; }, 30s));
    program.send("EXIT");
}

// A ping period the ping time-out (10 s, its default) is not above would drop every server link once a period:
// Save refuses it with a box over the dialog naming both fields, and nothing is saved. Once the box is closed
// the period has the focus and its text is selected, so the "7" typed next replaces it, and Save then asks
// whether to restart. Under a window manager, as users see it.
TEST(ProgramDialogs, APingPeriodThatWouldDropEveryLinkIsRefusedAndMendedInPlace) {
    testsupport::ManagedRun run({"--name", "Test Hub", "--device-ext", kStick});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    WindowProgram& program = *run.program;
    const std::string dialog = typePingPeriod(program, run.display, run.window, "20");
    ASSERT_FALSE(dialog.empty());
    std::vector<std::string> windows = run.display.windows("");
    const size_t titled = run.display.windows(kPromptTitle).size();
    program.xdotool({"key", "alt+s"});
    ASSERT_FALSE(run.display.waitForNewWindow(windows, kPromptTitle).empty());  // the refusal
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-settings-refused")));
    std::string before = run.display.capture();
    program.xdotool({"key", "Return"});  // OK
    ASSERT_TRUE(testsupport::waitFor([&] { return run.display.windows(kPromptTitle).size() == titled; }, 20s))
        << "the box closed";
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    EXPECT_EQ(program.findWindow("^Advanced Settings$"), dialog) << "the dialog stays open";
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-settings-refused-field")));
    EXPECT_EQ(program.configText().find("PingInterval"), std::string::npos) << program.configText();

    // The period's text is selected: what is typed replaces it.
    before = run.display.capture();
    program.xdotool({"type", "--delay", "50", "7"});
    EXPECT_TRUE(run.display.waitForChangeDrawn(before));
    windows = run.display.windows("");
    program.xdotool({"key", "alt+s"});
    ASSERT_FALSE(run.display.waitForNewWindow(windows, kPromptTitle).empty()) << "the question whether to restart";
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-settings-mended-question")));
    program.xdotool({"key", "Return"});  // Yes
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
    EXPECT_NE(program.configText().find("PingInterval=7\n"), std::string::npos) << program.configText();
    EXPECT_TRUE(testsupport::waitFor([&] { return program.send("VERSION").find("5.") != std::string::npos; }, 30s));
    program.send("EXIT");
}

// A ping period stored longer than the default ping time-out, with no time-out stored: the link is kept (the
// time-out in force is the period + 10 s) and System Messages says so in one line, which the user reads there.
TEST(ProgramDialogs, ALongPingPeriodWithTheDefaultTimeOutIsNamedInSystemMessages) {
    testsupport::ManagedRun run({"--name", "Test Hub", "--device-ext", kStick});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    testsupport::AccessibilityBus bus;
    if (!bus.start(run.display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_TRUE(run.startProgram("", "[Transport]\nPingInterval=15\n", "", bus.environment()))
        << run.program->process().stderrText();
    testsupport::AccessibleWindows reader(bus.address());
    WindowProgram& program = *run.program;
    ASSERT_TRUE(testsupport::menuItem(program, run.window, {"Home"}, {"Up", "Up", "Up", "Up", "Return"}));
    ASSERT_FALSE(program.waitWindow("^System Messages$", 20s).empty());
    const std::string line = "Setting /Transport/PingTimeout is not set and its default 10 must be above "
                             "/Transport/PingInterval (15): 25 is used instead";
    bool shown = false;
    for (const testsupport::AccessibleNode& node : reader.waitWindowWith("System Messages", "text", line, 30s))
        shown = shown || node.text.find(line) != std::string::npos;
    EXPECT_TRUE(shown);
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("dialog-settings-ping-time-out-line")));
    EXPECT_EQ(program.configText().find("PingTimeout"), std::string::npos) << "the file is left as it is";
    program.send("EXIT");
    EXPECT_EQ(program.process().wait(30s), 0);
}
