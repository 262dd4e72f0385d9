// The entry lists of the desktop program, driven by keyboard and mouse under a private Xvfb display with a
// window manager: a typed entry that is not an address (empty, words, a port out of range, a rendezvous
// address that does not decode) is refused with a message that says why, and nothing of it reaches the
// server, the configuration or a resolver; a valid entry typed afterwards goes through at once (the
// sequencing mark). In Reverse Clients a Remove leaves no entry selected, so a second Remove asks for a
// choice instead of taking another entry. The messages and lists are read back as assistive technology
// reads them (a private accessibility bus). Screenshots under <build>/screenshots/entry-*.png.
#include <gtest/gtest.h>

#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";
const char* const kPromptTitle = "^Quorvane Client$";

// The program under the window manager, on the test server, exporting its windows on a private
// accessibility bus.
class ProgramEntryChecks : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& serverArgs) {
        run = std::make_unique<ManagedRun>(serverArgs);
        if (run->display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        if (!bus.start(run->display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
        ASSERT_TRUE(run->serverStarted);
        ASSERT_TRUE(run->startProgram("", "", "", bus.environment())) << run->program->process().stderrText();
        reader = std::make_unique<AccessibleWindows>(bus.address());
    }

    // Types `text` (empty: clears the field) into the prompt that Alt+A opens in `dialog`, presses Return.
    // The windows shown while the prompt was up, for waitForNewWindow.
    std::vector<std::string> add(const std::string& dialog, const std::string& text) {
        run->program->xdotool({"windowactivate", "--sync", dialog});
        const std::vector<std::string> before = run->display.windows("");
        run->program->xdotool({"key", "alt+a"});
        EXPECT_FALSE(run->display.waitForNewWindow(before, kPromptTitle).empty()) << "no prompt for " << text;
        run->program->xdotool({"key", "--delay", "100", "ctrl+a", "BackSpace"});
        if (!text.empty()) run->program->xdotool({"type", "--delay", "30", text});
        const std::vector<std::string> withPrompt = run->display.windows("");
        run->program->xdotool({"key", "Return"});
        return withPrompt;
    }

    // Waits for the message box that follows `withPrompt` and holds `expected`; shoots it when `shot` is
    // not empty, then closes it with Return.
    void expectRefusal(const std::vector<std::string>& withPrompt, const std::string& expected,
                       const std::string& shot = "") {
        const std::string box = run->display.waitForNewWindow(withPrompt, kPromptTitle);
        ASSERT_FALSE(box.empty()) << "no message for " << expected;
        const std::vector<AccessibleNode> nodes = reader->waitWindowWith("", "label", expected, 20s, "alert");
        EXPECT_FALSE(nodes.empty()) << "no message saying " << expected;
        if (!shot.empty()) {
            run->display.settle();
            EXPECT_TRUE(run->display.screenshot(screenshotPath(shot)));
        }
        run->program->xdotool({"windowactivate", "--sync", box});
        run->program->xdotool({"key", "Return"});
        EXPECT_TRUE(waitFor([&] { return run->display.windows(kPromptTitle).size() == 1; }, 20s))
            << "the message box stayed";
    }

    // Clicks the middle of `node` (screen coordinates).
    void click(const AccessibleNode& node) {
        run->program->xdotool({"mousemove", "--sync", std::to_string(node.x + node.width / 2),
                               std::to_string(node.y + node.height / 2)});
        run->program->xdotool({"click", "1"});
    }

    std::unique_ptr<ManagedRun> run;
    AccessibilityBus bus;
    std::unique_ptr<AccessibleWindows> reader;
};

int count(TestServerProcess& server, const std::string& text) { return server.countLines(text); }
}  // namespace

TEST_F(ProgramEntryChecks, ReverseClientsRefuseWhatIsNoAddressAndRemoveOnlyWhatWasChosen) {
    start({"--push-records", "--name", "Test Hub", "--server-version", "6.2.1", "--device-ext", kStick,
           "--reverse-client", "10.0.0.1:7573", "--reverse-client", "10.0.0.2:7573"});
    WindowProgram& program = *run->program;
    // Reverse Clients: two items above Properties in the server's menu.
    ASSERT_TRUE(menuItem(program, run->window, {"Home", "Down"}, {"Up", "Up", "Return"}));
    const std::string dialog = program.waitWindow("^Specify Reverse Clients$", 20s);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(run->server.waitForLine("REVERSE_LIST", 20s));

    expectRefusal(add(dialog, ""), "No address was entered", "entry-reverse-empty");
    expectRefusal(add(dialog, "not an address!!"), "\"not an address!!\" is not a host name or an IP address",
                  "entry-reverse-words");
    expectRefusal(add(dialog, "10.0.0.9:0"), "\"0\" is not a port");
    expectRefusal(add(dialog, "10.0.0.9:65536"), "\"65536\" is not a port");
    // The mark: the first entry that reaches the server is the valid one typed last.
    add(dialog, "127.0.0.1:9000");
    ASSERT_TRUE(run->server.waitForLine("REVERSE_ADD client=127.0.0.1:9000", 20s));
    EXPECT_EQ(count(run->server, "REVERSE_ADD"), 1);

    // Remove the first entry, then press Remove again: nothing is selected, so the program asks for a choice
    // and removes nothing more.
    std::vector<AccessibleNode> nodes =
        reader->waitWindowWith("Specify Reverse Clients", "table cell", "127.0.0.1:9000", 20s);
    const int first = AccessibleWindows::find(nodes, "table cell", "10.0.0.1:7573");
    ASSERT_GE(first, 0) << "the server's list is not shown";
    click(nodes[size_t(first)]);
    program.xdotool({"windowactivate", "--sync", dialog});
    program.xdotool({"key", "alt+r"});
    ASSERT_TRUE(run->server.waitForLine("REVERSE_REMOVE client=10.0.0.1:7573", 20s));
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("entry-reverse-removed")));
    const std::vector<std::string> before = run->display.windows("");
    program.xdotool({"key", "alt+r"});
    expectRefusal(before, "Please select an item from the list");
    add(dialog, "127.0.0.1:9001");
    ASSERT_TRUE(run->server.waitForLine("REVERSE_ADD client=127.0.0.1:9001", 20s));
    EXPECT_EQ(count(run->server, "REVERSE_REMOVE"), 1);
    nodes = reader->waitWindowWith("Specify Reverse Clients", "table cell", "127.0.0.1:9001", 20s);
    const std::vector<std::string> rows = AccessibleWindows::names(nodes, "table cell");
    EXPECT_EQ(rows, (std::vector<std::string>{"10.0.0.2:7573", "127.0.0.1:9000", "127.0.0.1:9001"}));
    pressEscapeIn(program, "^Specify Reverse Clients$");
    EXPECT_TRUE(gone(program, "^Specify Reverse Clients$"));
}

TEST_F(ProgramEntryChecks, SpecifyHubsRefusesWhatIsNoAddressBeforeSavingOrResolvingIt) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    WindowProgram& program = *run->program;
    TestServerProcess second;
    ASSERT_TRUE(second.start({"--name", "Second Hub", "--serial", "TESTSERIAL-0002"}));
    // Specify Hubs: the root menu's second item.
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Down", "Down", "Return"}));
    const std::string dialog = program.waitWindow("^Specify Hubs$", 20s);
    ASSERT_FALSE(dialog.empty());

    expectRefusal(add(dialog, "hello world:7575"), "\"hello world\" is not a host name or an IP address",
                  "entry-hubs-words");
    expectRefusal(add(dialog, ""), "No address was entered");
    expectRefusal(add(dialog, "server.local:75x"), "\"75x\" is not a port");
    expectRefusal(add(dialog, "[fe80::1]:"), "\"\" is not a port");
    // Of a rendezvous address's form, but "0", "O", "I" and "l" are no base58.
    expectRefusal(add(dialog, "0OIl0OIl0OIl0OIl-0OIl0"), "is not a Nexlume address", "entry-hubs-rendezvous");
    // The mark: a valid entry is saved and connected at once.
    const std::string entry = "127.0.0.1:" + std::to_string(second.port());
    add(dialog, entry);
    ASSERT_TRUE(second.waitForLine("LOGIN", 30s));
    const std::string config = program.configText();
    EXPECT_NE(config.find(entry), std::string::npos) << config;
    for (const char* refused : {"hello", "75x", "fe80", "0OIl", "Hubs=,", ",,"})
        EXPECT_EQ(config.find(refused), std::string::npos) << refused << " in\n" << config;
    // No connection was made for a refused entry, so no name of one was resolved.
    const std::string state = program.send("GET CLIENT STATE");
    EXPECT_EQ(state.find("hello world"), std::string::npos) << state;
    EXPECT_EQ(state.find("server.local"), std::string::npos) << state;
    pressEscapeIn(program, "^Specify Hubs$");
    EXPECT_TRUE(gone(program, "^Specify Hubs$"));
}
