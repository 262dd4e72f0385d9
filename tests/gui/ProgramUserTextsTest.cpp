// What the desktop program tells its user, under a private Xvfb display with a window manager, keys and clicks
// driven and every window read back as assistive technology reads it (a private accessibility bus):
// - debug mode says when it is on, and at its end what was captured and where, or why nothing was (the path on
//   a line of its own);
// - Alt+C answers a command that would do nothing with a message that says why;
// - ignoring a device that another user is using names that user (this user cannot stop it);
// - a refused use names the device and its server (seen in the screenshot: the list of messages shows no rows to
//   assistive technology);
// - the two questions of Advanced Settings open over the main window;
// - Hub Properties in German shows German texts, its labels clear of the window's edge;
// - Auto-Use All beyond the virtual host controller's addresses is told once.
// Screenshots under <build>/screenshots/texts-*.png.
#include <gtest/gtest.h>

#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/EntryDialogSteps.h"
#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";
const char* const kBoxTitle = "^Quorvane Client$";

class ProgramUserTexts : public ::testing::Test {
protected:
    // The program on a test server started with `serverArgs`, `general` in its [General] group.
    void start(const std::vector<std::string>& serverArgs, const std::string& general = "",
               const std::map<std::string, std::string>& extraEnv = {}) {
        run = std::make_unique<ManagedRun>(serverArgs);
        if (run->display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        if (!bus.start(run->display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
        ASSERT_TRUE(run->serverStarted);
        std::map<std::string, std::string> env = bus.environment();
        env.insert(extraEnv.begin(), extraEnv.end());
        ASSERT_TRUE(run->startProgram(general, "", "", env)) << run->program->process().stderrText();
        reader = std::make_unique<AccessibleWindows>(bus.address());
        steps = std::make_unique<EntryDialogSteps>(*run, *reader);
    }

    // Presses `keys` in the main window; the windows shown before, for a new window after.
    std::vector<std::string> pressInMain(const std::vector<std::string>& keys) {
        const std::vector<std::string> before = run->display.windows("");
        run->program->xdotool({"windowactivate", "--sync", run->window});
        std::vector<std::string> args = {"key", "--delay", "200"};
        args.insert(args.end(), keys.begin(), keys.end());
        run->program->xdotool(args);
        return before;
    }

    // The name of the label of a message box that holds `text`; empty when none showed.
    std::string messageHolding(const std::string& text) {
        const std::vector<AccessibleNode> nodes = reader->waitWindowWith("", "label", text, 20s, "alert");
        const int label = AccessibleWindows::find(nodes, "label", text, true);
        return label < 0 ? std::string() : nodes[size_t(label)].name;
    }

    std::unique_ptr<ManagedRun> run;
    AccessibilityBus bus;
    TempDir dir;
    std::unique_ptr<AccessibleWindows> reader;
    std::unique_ptr<EntryDialogSteps> steps;
};
}  // namespace

TEST_F(ProgramUserTexts, DebugModeSaysWhenItIsOnAndWhatItCaptured) {
    const std::string systemLog = dir.file("missing-system.log"), capture = dir.file("quorvane_driver.log");
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick}, "",
          {{"QV_SYSTEM_LOG", systemLog}, {"QV_DRIVER_CAPTURE", capture}});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    // Alt+D asks first (Yes is the default answer), then says that debug mode is on.
    std::string question = run->display.waitForNewWindow(pressInMain({"alt+d"}), kBoxTitle);
    ASSERT_FALSE(question.empty());
    ASSERT_FALSE(reader->waitWindowWith("", "label", "Would you like to use Debug Mode?", 20s).empty());
    std::vector<std::string> before = run->display.windows("");
    program.xdotool({"windowactivate", "--sync", question});
    program.xdotool({"key", "Return"});
    steps->expectMessage(before, "Debug mode is on: the USB driver logs the USB messages of this server",
                         "texts-debug-on");
    // Alt+D again ends it; here the system log cannot be read, and the message says so, each path whole on a
    // line of its own.
    before = pressInMain({"alt+d"});
    ASSERT_FALSE(run->display.waitForNewWindow(before, kBoxTitle).empty());
    const std::string told = messageHolding("nothing was captured");
    EXPECT_EQ(told, "Debug mode has ended, but nothing was captured: the system log\n" + systemLog +
                        "\ncannot be read (No such file or directory).");
    steps->expectMessage(before, "nothing was captured", "texts-debug-off");
}

TEST_F(ProgramUserTexts, AnUnknownCustomCommandIsAnsweredWithWhatACommandIs) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    const std::string prompt = run->display.waitForNewWindow(pressInMain({"alt+c"}), kBoxTitle);
    ASSERT_FALSE(prompt.empty());
    program.xdotool({"windowactivate", "--sync", prompt});
    program.xdotool({"type", "--delay", "30", "hello"});
    const std::vector<std::string> before = run->display.windows("");
    program.xdotool({"key", "Return"});
    steps->expectMessage(before,
                         "\"hello\" is not a custom command. A custom command is DRIVER,<command> for the USB driver, "
                         "or USER,traceMsgs=on (or off) for the client.",
                         "texts-custom-command");
}

TEST_F(ProgramUserTexts, IgnoringADeviceOfAnotherUserNamesThatUser) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--device-ext",
           "address=7,vid=3,pid=4,product=Printer,state=3,clientId=alice (501),clientHost=mac1"});
    if (HasFatalFailure() || IsSkipped()) return;
    // The Printer sorts first under the server; Ignore is the third item from the bottom of its menu.
    const std::vector<std::string> before = run->display.windows("");
    ASSERT_TRUE(menuItem(*run->program, run->window, {"Home", "Down", "Down"}, {"Up", "Up", "Up", "Return"}));
    steps->expectMessage(before, "\"Printer\" is in use by alice at mac1: it can be ignored once nobody uses it.",
                         "texts-ignore-in-use");
    EXPECT_EQ(run->server.countLines("IGNORE entry="), 0);
}

// The list of messages is drawn by the toolkit's own list, which exposes no rows to assistive technology:
// the row's text is checked in the core's test (UseFlow) and looked at in the screenshot here.
TEST_F(ProgramUserTexts, ARefusedUseNamesTheDeviceAndItsServer) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--bind-result", "9:-4"});
    if (HasFatalFailure() || IsSkipped()) return;
    // Return on the device uses it; the server refuses, and the list of messages comes up with its row.
    const std::vector<std::string> before = pressInMain({"Home", "Down", "Down", "Return"});
    ASSERT_TRUE(run->server.waitForLine("RX type=25", 20s));
    const std::string list = run->display.waitForNewWindow(before, kBoxTitle);
    ASSERT_FALSE(list.empty());
    EXPECT_FALSE(reader->waitWindowWith("Quorvane Client", "push button", "OK", 20s).empty());
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("texts-not-authorized")));
}

TEST_F(ProgramUserTexts, TheQuestionsOfAdvancedSettingsOpenOverTheMainWindow) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    // Advanced Settings: third item from the bottom of the root menu. On its Ping page a changed period makes
    // Save ask before restarting; the question opens over the main window (the dialog has gone).
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Up", "Up", "Up", "Return"}));
    std::string settings = program.waitWindow("^Advanced Settings$", 20s);
    ASSERT_FALSE(settings.empty());
    program.xdotool({"windowactivate", "--sync", settings});
    program.xdotool({"key", "--delay", "300", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down"});
    std::vector<AccessibleNode> nodes = reader->waitWindowWith("Advanced Settings", "label", "Server ping period", 20s);
    const int field = AccessibleWindows::find(nodes, "text", "3");
    ASSERT_GE(field, 0) << "no ping period field showing 3";
    steps->click(nodes[size_t(field)]);
    program.xdotool({"key", "--delay", "100", "ctrl+a", "9"});
    std::vector<std::string> before = run->display.windows("");
    program.xdotool({"key", "alt+s"});
    std::string question = run->display.waitForNewWindow(before, kBoxTitle);
    ASSERT_FALSE(question.empty());
    std::optional<Placement> placed = waitPlacement(run->display.display(), question,
                                                    [&](const Placement& p) { return centredOn(p, *run->main); });
    ASSERT_TRUE(placed);
    EXPECT_TRUE(centredOn(*placed, *run->main)) << *placed << ", the main window " << *run->main;
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("texts-save-question")));
    program.xdotool({"windowactivate", "--sync", question});
    program.xdotool({"key", "Escape"});  // No: nothing is written
    ASSERT_TRUE(gone(program, "^Advanced Settings$"));
    EXPECT_EQ(program.configText().find("PingInterval=9"), std::string::npos);

    // Restore Defaults asks over the dialog, which stays open (centred on the main window).
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Up", "Up", "Up", "Return"}));
    settings = program.waitWindow("^Advanced Settings$", 20s);
    ASSERT_FALSE(settings.empty());
    // The button is on the last page.
    program.xdotool({"windowactivate", "--sync", settings});
    program.xdotool({"key", "--delay", "300", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down",
                     "ctrl+Page_Down", "ctrl+Page_Down"});
    nodes = reader->waitWindowWith("Advanced Settings", "push button", "Restore Default Settings", 20s);
    const int restore = AccessibleWindows::find(nodes, "push button", "Restore Default Settings");
    ASSERT_GE(restore, 0);
    before = run->display.windows("");
    steps->click(nodes[size_t(restore)]);
    question = run->display.waitForNewWindow(before, kBoxTitle);
    ASSERT_FALSE(question.empty());
    placed = waitPlacement(run->display.display(), question,
                           [&](const Placement& p) { return centredOn(p, *run->main); });
    ASSERT_TRUE(placed);
    EXPECT_TRUE(centredOn(*placed, *run->main)) << *placed << ", the main window " << *run->main;
    program.xdotool({"windowactivate", "--sync", question});
    program.xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return run->display.windows(kBoxTitle).size() == 1; }, 20s));
    EXPECT_FALSE(program.findWindow("^Advanced Settings$").empty()) << "No keeps the dialog open";
    pressEscapeIn(program, "^Advanced Settings$");
    EXPECT_TRUE(gone(program, "^Advanced Settings$"));
}

TEST_F(ProgramUserTexts, HubPropertiesInGermanShowGermanTextsClearOfTheEdge) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick}, "Language=DE-DE\n");
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    // Hub-Eigenschaften: the server menu's last item.
    ASSERT_TRUE(menuItem(program, run->window, {"Home", "Down"}, {"Up", "Return"}));
    ASSERT_TRUE(shoot(*run, "^Hub-Eigenschaften$", "texts-hub-properties-de", *run->main));
    const std::vector<AccessibleNode> nodes = reader->waitWindowWith("Hub-Eigenschaften", "text", "Angemeldet", 20s);
    ASSERT_FALSE(nodes.empty()) << "the state is not in German";
    EXPECT_GE(AccessibleWindows::find(nodes, "push button", "Konfigurieren"), 0);
    EXPECT_GE(AccessibleWindows::find(nodes, "label", "Netzwerkschnittstelle:"), 0);
    bool seconds = false;
    for (const AccessibleNode& node : nodes) {
        EXPECT_EQ(node.name.find("Logged in"), std::string::npos) << node.name;
        EXPECT_EQ(node.text.find("Logged in"), std::string::npos) << node.text;
        EXPECT_EQ(node.name.find("Configure"), std::string::npos) << node.name;
        EXPECT_EQ(node.text.find(" sec"), std::string::npos) << node.text;
        seconds = seconds || (node.role == "text" && node.text.size() > 2 && node.text.substr(node.text.size() - 2) == " s");
    }
    EXPECT_TRUE(seconds) << "the time connected is not in German";
    // Every label and field keeps a margin from the window's left edge.
    const AccessibleNode& window = nodes[0];
    for (size_t i = 1; i < nodes.size(); ++i) {
        if (nodes[i].showing && (nodes[i].role == "label" || nodes[i].role == "text")) {
            EXPECT_GE(nodes[i].x - window.x, 8) << nodes[i].role << " " << nodes[i].name << nodes[i].text;
        }
    }
    EXPECT_EQ(AccessibleWindows::cutControls(nodes), "");
    pressEscapeIn(program, "^Hub-Eigenschaften$");
    EXPECT_TRUE(gone(program, "^Hub-Eigenschaften$"));
}

// Auto-Use All on more devices than the virtual host controller has addresses: the user is told once.
TEST_F(ProgramUserTexts, AutoUseAllBeyondTheControllersAddressesIsToldOnce) {
    std::string devices;
    for (int address = 100; address < 100 + 252; ++address)  // with the Stick, two more than the addresses
        devices += "1:2:" + std::to_string(address) + ":Maker:Farm Stick " + std::to_string(address) + "\n";
    const std::string list = dir.file("devices.txt");
    writeFile(list, devices);
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--devices", list});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    const std::vector<std::string> before = run->display.windows("");
    EXPECT_EQ(program.send("AUTO USE ALL"), "OK\n");
    // Some 250 uses go first (a while on a loaded machine).
    ASSERT_FALSE(run->display.waitForNewWindow(before, kBoxTitle, 90s).empty());
    steps->expectMessage(before, "The virtual USB host controller has no free address left: at most 251 devices can be "
                                 "used at once",
                         "texts-no-address-left");
    // The two devices beyond the addresses are given back (each refusal's box would be up before its
    // stop-using request leaves); no second box came.
    ASSERT_TRUE(run->sim.waitRecords("ATTACH", 251, 30s));
    ASSERT_TRUE(waitFor([&] { return run->server.countLines("RX type=35") >= 2; }, 30s));
    EXPECT_EQ(run->display.windows(kBoxTitle).size(), 1u) << "a second box came";
}
