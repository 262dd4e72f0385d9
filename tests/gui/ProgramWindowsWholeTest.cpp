// The desktop program's windows under a private Xvfb display with a window manager (openbox), read back as
// assistive technology reads them (a private accessibility bus): at the size each opens with, every control
// lies whole inside its window and every container around it (Advanced Settings on each page, the SSL port
// row too; Device Properties of a device another user holds on a 4.0.0 server, its Close button too; Specify
// Hubs, which opens with no toolkit fault on standard error). The message list answers Escape and Return,
// System Messages answers Escape, opens beside the main window and shows its last line whole, and the crash
// notice opens centred on the main window. Screenshots under <build>/screenshots/whole-*.png.
#include <gtest/gtest.h>

#include <fstream>

#include "app/CrashReport.h"
#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";
// In use by another client of a long host name (the record holds its first 63 characters).
const char* const kElsewhere =
    "address=9,vid=3,pid=4,product=Printer,state=3,clientId=alice (501),"
    "clientHost=mac1.example.a-rather-long-domain-name-of-the-laboratory-network.example.org";
const char* const kElsewhereShort = "address=9,vid=3,pid=4,product=Printer,state=3,clientId=alice,clientHost=mac1";

// The program under the window manager, exporting its windows on a private accessibility bus.
class ProgramWindowsWhole : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& serverArgs, const std::string& general = "",
               const std::function<bool(const Placement&)>& mainPlaced = centredOnScreen) {
        run = std::make_unique<ManagedRun>(serverArgs);
        if (run->display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        if (!bus->start(run->display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
        ASSERT_TRUE(run->serverStarted);
        ASSERT_TRUE(run->startProgram(general, "", "", bus->environment(), mainPlaced))
            << run->program->process().stderrText();
        reader = std::make_unique<AccessibleWindows>(bus->address());
    }

    // The window titled `title` once the accessibility bus shows it with a showing node of `role` named
    // `name` (the window is laid out); every control in it must be whole.
    std::vector<AccessibleNode> expectWhole(const std::string& title, const std::string& role,
                                            const std::string& name) {
        const std::vector<AccessibleNode> nodes = reader->waitWindowWith(title, role, name, 20s);
        EXPECT_FALSE(nodes.empty()) << title << " never showed " << role << " " << name;
        EXPECT_EQ(AccessibleWindows::cutControls(nodes), "") << title;
        return nodes;
    }

    // Ends the program, its peers and the accessibility bus, so that start() may begin another run.
    void stop() {
        reader.reset();
        run.reset();
        bus = std::make_unique<AccessibilityBus>();
    }

    std::unique_ptr<ManagedRun> run;
    std::unique_ptr<AccessibilityBus> bus = std::make_unique<AccessibilityBus>();
    std::unique_ptr<AccessibleWindows> reader;
};

// A control of `nodes` at least `height` pixels high (a button or field cut to a sliver is not).
void expectHeight(const std::vector<AccessibleNode>& nodes, const std::string& role, const std::string& name,
                  int height) {
    const int at = AccessibleWindows::find(nodes, role, name);
    ASSERT_GE(at, 0) << role << " " << name;
    EXPECT_GE(nodes[size_t(at)].height, height) << role << " " << name;
}
}  // namespace

TEST_F(ProgramWindowsWhole, AdvancedSettingsShowEveryRowOfEveryPage) {
    // Certificate files of long paths: their fields, in a page of the notebook, show them whole.
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick},
          "SSLCAFile=/home/someone/certificates/the-certificate-authority-of-the-laboratory-network.pem\n"
          "SSLClientCert=/home/someone/certificates/client.pem\n");
    WindowProgram& program = *run->program;
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Up", "Up", "Up", "Return"}));
    ASSERT_TRUE(shoot(*run, "^Advanced Settings$", "whole-settings-language", *run->main));
    expectWhole("Advanced Settings", "page tab", "SSL");
    const std::string dialog = program.findWindow("^Advanced Settings$");
    program.xdotool({"windowactivate", "--sync", dialog});
    // The SSL page: both file rows and the port row, whose field holds the default port list.
    std::string before = run->display.capture();
    program.xdotool({"key", "ctrl+Page_Down"});
    EXPECT_TRUE(run->display.waitForChangeDrawn(before));
    const std::vector<AccessibleNode> ssl = expectWhole("Advanced Settings", "text", "7574");
    expectHeight(ssl, "text", "7574", 20);
    EXPECT_GE(AccessibleWindows::find(ssl, "label", "SSL port"), 0);
    EXPECT_TRUE(run->display.screenshot(screenshotPath("whole-settings-ssl")));
    for (int page = 3; page <= 7; ++page) {
        before = run->display.capture();
        program.xdotool({"key", "ctrl+Page_Down"});
        EXPECT_TRUE(run->display.waitForChangeDrawn(before)) << "page " << page;
        EXPECT_EQ(AccessibleWindows::cutControls(reader->window("Advanced Settings")), "") << "page " << page;
    }
    pressEscapeIn(program, "^Advanced Settings$");
    EXPECT_TRUE(gone(program, "^Advanced Settings$"));
}

// Device Properties of a device another user holds on a 4.0.0 server, opened twice after System Messages
// was shown and closed: the first opening of the run and a second one.
TEST_F(ProgramWindowsWhole, DevicePropertiesOfAnotherUsersDeviceOnAnOldServerShowTheirCloseButton) {
    struct Case {
        const char* name;
        const char* device;
        const char* host;
    };
    // A short host name leaves the dialog at its least size; a long one widens it.
    const Case cases[] = {{"short-host", kElsewhereShort, "HOST: mac1"}, {"long-host", kElsewhere, "HOST: mac1.example"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({"--push-records", "--name", "Test Hub", "--server-version", "4.0.0", "--device-ext", c.device});
        if (IsSkipped() || HasFatalFailure()) return;
        WindowProgram& program = *run->program;
        // System Messages shown and closed first: the window manager tells a frame of no size for the hidden
        // window, which the toolkit takes for the next new dialog's frame.
        ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Up", "Up", "Up", "Up", "Return"}));
        ASSERT_FALSE(program.waitWindow("^System Messages$", 20s).empty());
        pressEscapeIn(program, "^System Messages$");
        ASSERT_TRUE(gone(program, "^System Messages$"));
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE("opening " + std::to_string(opening));
            // The device is the last node, Properties its menu's last item.
            ASSERT_TRUE(menuItem(program, run->window, {"End"}, {"Up", "Return"}));
            const std::string shot =
                "whole-device-elsewhere-4.0.0-" + std::string(c.name) + "-" + std::to_string(opening);
            ASSERT_TRUE(shoot(*run, "^Device Properties$", shot, *run->main));
            const std::vector<AccessibleNode> nodes = expectWhole("Device Properties", "push button", "Close");
            expectHeight(nodes, "push button", "Close", 20);
            EXPECT_GE(AccessibleWindows::find(nodes, "label", c.host, true), 0);
            // The server gave no address of the other client's: said so, not shown as "::".
            EXPECT_GE(AccessibleWindows::find(nodes, "label", "IP: unknown", true), 0);
            pressEscapeIn(program, "^Device Properties$");
            ASSERT_TRUE(gone(program, "^Device Properties$"));
        }
        stop();
    }
}

TEST_F(ProgramWindowsWhole, SpecifyHubsOpensWithoutAToolkitFault) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    WindowProgram& program = *run->program;
    for (int opening = 1; opening <= 2; ++opening) {
        ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Down", "Down", "Return"}));
        ASSERT_TRUE(shoot(*run, "^Specify Hubs$", "whole-specify-hubs", *run->main)) << program.process().stderrText();
        expectWhole("Specify Hubs", "push button", "Close");
        pressEscapeIn(program, "^Specify Hubs$");
        ASSERT_TRUE(gone(program, "^Specify Hubs$"));
    }
    // The dialog has been laid out and drawn twice; the program's answer comes after that.
    EXPECT_NE(program.send("VERSION").find("5."), std::string::npos);
    const std::string errors = program.process().stderrText();
    EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
}

TEST_F(ProgramWindowsWhole, MessageListAnswersEscapeAndReturnOverTheMainWindow) {
    // Every use of the device fails on the server: each failure adds a row to the message list.
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--bind-result", "9:-1"});
    WindowProgram& program = *run->program;
    for (const char* key : {"Escape", "Return"}) {
        const std::vector<std::string> before = run->display.windows("");
        program.send("USE,testhub.local.9");
        const std::string list = run->display.waitForNewWindow(before, "^Quorvane Client$");
        ASSERT_FALSE(list.empty()) << "no message list";
        const std::optional<Placement> placed = waitPlacement(
            run->display.display(), list, [&](const Placement& p) { return centredOn(p, *run->main); });
        ASSERT_TRUE(placed);
        EXPECT_TRUE(centredOn(*placed, *run->main)) << *placed << ", the main window " << *run->main;
        run->display.settle();
        EXPECT_TRUE(run->display.screenshot(screenshotPath(std::string("whole-message-list-") + key)));
        program.xdotool({"windowactivate", "--sync", list});
        program.xdotool({"key", key});
        EXPECT_TRUE(waitFor([&] { return run->display.windows("^Quorvane Client$").size() == 1; }, 20s))
            << key << " left the message list open";
    }
}

TEST_F(ProgramWindowsWhole, SystemMessagesOpenBesideTheMainWindowAtTheirLastLineAndAnswerEscape) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    WindowProgram& program = *run->program;
    // Each command logs a line: with the start's lines they fill more than the window shows, so its first
    // view must scroll to the last line. The last command's answer comes after its line was logged.
    for (int i = 0; i < 12; ++i) program.send("VERSION");
    // System Messages: the root menu's fourth item from the bottom.
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Up", "Up", "Up", "Up", "Return"}));
    const std::string viewer = program.waitWindow("^System Messages$", 20s);
    ASSERT_FALSE(viewer.empty());
    const std::optional<Placement> placed = mappedPlacement(run->display.display(), viewer);
    ASSERT_TRUE(placed);
    const Placement& main = *run->main;
    // Its top left half-way along the main window and a little above it, kept on the 1024 x 768 screen.
    EXPECT_GT(placed->frameX, main.frameX) << *placed << ", the main window " << main;
    EXPECT_LT(placed->frameX, main.frameX + main.width) << *placed << ", the main window " << main;
    EXPECT_TRUE(near(placed->frameY, main.frameY - 30, 8)) << *placed << ", the main window " << main;
    EXPECT_LE(placed->x + placed->width, 1024) << *placed;
    run->display.settle();
    const std::vector<AccessibleNode> nodes =
        reader->waitWindowWith("System Messages", "text", "IPC request: VERSION", 20s);
    const int text = AccessibleWindows::find(nodes, "text", "IPC request: VERSION", true);
    ASSERT_GE(text, 0);
    const AccessibleNode& log = nodes[size_t(text)];
    ASSERT_GT(log.lastCharacter.height, 0) << "no last line";
    EXPECT_TRUE(log.contains(log.lastCharacter)) << "the last line lies at " << log.lastCharacter.y << "+"
                                                 << log.lastCharacter.height << ", the text shows "
                                                 << log.y << "+" << log.height;
    EXPECT_TRUE(run->display.screenshot(screenshotPath("whole-system-messages")));
    pressEscapeIn(program, "^System Messages$");
    EXPECT_TRUE(gone(program, "^System Messages$"));
}

// An error at start (the lookup service finds no system bus) brings System Messages up while the window
// manager is placing the main window at its stored place: it opens beside that place, not beside the
// place the manager first gave the main window.
TEST_F(ProgramWindowsWhole, SystemMessagesRaisedAtStartOpenBesideTheStoredMainWindow) {
    struct Case {
        int x, y;
    };
    for (const Case& c : {Case{300, 80}, Case{150, 350}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        start({"--push-records", "--name", "Test Hub", "--device-ext", kStick},
              "AutoFind=1\nMainFrameX=" + std::to_string(c.x) + "\nMainFrameY=" + std::to_string(c.y) + "\n",
              [&](const Placement& p) { return frameAt(p, c.x, c.y); });
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string viewer = run->program->waitWindow("^System Messages$", 20s);
        ASSERT_FALSE(viewer.empty());
        const std::optional<Placement> placed = mappedPlacement(run->display.display(), viewer);
        ASSERT_TRUE(placed);
        const Placement& main = *run->main;
        EXPECT_TRUE(near(placed->frameX, std::min(main.frameX + 200, 1024 - placed->width - 2), 8) &&
                    near(placed->frameY, main.frameY - 30, 8))
            << *placed << ", the main window " << main;
        run->display.settle();
        EXPECT_TRUE(run->display.screenshot(screenshotPath("whole-system-messages-at-start-" + std::to_string(c.y))));
        stop();
    }
}

TEST_F(ProgramWindowsWhole, TheCrashNoticeOpensOverTheMainWindow) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    WindowProgram& program = *run->program;
    // The last run ended in a crash: its marker beside the configuration (as the crash handler leaves it).
    program.send("EXIT");
    ASSERT_EQ(program.process().wait(30s), 0);
    const std::string marker = CrashReport::markerPathFor(program.configPath());
    std::ofstream(marker) << "crashed\n";
    ASSERT_TRUE(program.restart());
    // The main window and the notice, both titled with the program's name; the notice is the smaller.
    ASSERT_TRUE(waitFor([&] { return run->display.windows("^Quorvane Client$").size() == 2; }, 60s));
    const std::vector<AccessibleNode> notice = reader->waitWindowWith("", "label", "ended in a crash", 20s, "alert");
    ASSERT_FALSE(notice.empty());
    std::vector<std::pair<std::string, Placement>> shown;
    for (const std::string& id : run->display.windows("^Quorvane Client$")) {
        const std::optional<Placement> placed = mappedPlacement(run->display.display(), id);
        ASSERT_TRUE(placed);
        shown.push_back({id, *placed});
    }
    if (shown[0].second.height < shown[1].second.height) std::swap(shown[0], shown[1]);
    const Placement& main = shown[0].second;
    // The main window stands at its place, centred on the screen; the notice over it, centred across it (the
    // window manager centres the frames, whose title bars shift the client areas a little).
    const std::optional<Placement> mainPlaced =
        waitPlacement(run->display.display(), shown[0].first, centredOnScreen);
    ASSERT_TRUE(mainPlaced) << main;
    const Placement& box = shown[1].second;
    EXPECT_TRUE(near(box.x + box.width / 2, main.x + main.width / 2, 4) &&
                near(box.y + box.height / 2, main.y + main.height / 2, 30))
        << "the notice: " << box << ", the main window " << main;
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("whole-crash-notice")));
    program.xdotool({"windowactivate", "--sync", shown[1].first});
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return run->display.windows("^Quorvane Client$").size() == 1; }, 20s));
}
