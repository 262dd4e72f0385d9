// The entry lists of the desktop program, driven by keyboard and mouse under a private Xvfb display with a
// window manager: a typed entry that is not an address (empty, words, a port out of range, a rendezvous
// address that does not decode) is refused with a message that says why, and nothing of it reaches the
// server, the configuration or a resolver; a valid entry typed afterwards goes through at once (the
// sequencing mark). An IPv6 address whose last group could be its port is refused as unclear; one that is
// accepted is listed in brackets and sent to the server without them. Reverse Clients answers OK on its
// placeholder with a message and does not send a client it lists already. In Reverse Clients and Ignored Devices a removal leaves no entry
// selected, so a second Remove or Unignore asks for a choice instead of taking another entry. The messages
// and lists are read back as assistive technology reads them (a private accessibility bus). Screenshots under
// <build>/screenshots/entry-*.png.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/EntryDialogSteps.h"
#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";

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
        steps = std::make_unique<EntryDialogSteps>(*run, *reader);
    }

    std::vector<std::string> add(const std::string& dialog, const std::string& text, bool confirm = true) {
        return steps->add(dialog, text, confirm);
    }
    void expectRefusal(const std::vector<std::string>& withPrompt, const std::string& expected,
                       const std::string& shot = "") {
        steps->expectMessage(withPrompt, expected, shot);
    }
    void click(const AccessibleNode& node) { steps->click(node); }
    // Reverse Clients of the server (two items above Properties in its menu), once the server's list was
    // asked for; the dialog's id, empty when it did not open.
    std::string openReverseClients() {
        if (!menuItem(*run->program, run->window, {"Home", "Down"}, {"Up", "Up", "Return"})) return "";
        const std::string dialog = run->program->waitWindow("^Specify Reverse Clients$", 20s);
        return !dialog.empty() && run->server.waitForLine("REVERSE_LIST", 20s) ? dialog : "";
    }

    std::unique_ptr<ManagedRun> run;
    AccessibilityBus bus;
    std::unique_ptr<AccessibleWindows> reader;
    std::unique_ptr<EntryDialogSteps> steps;
};

int count(TestServerProcess& server, const std::string& text) { return server.countLines(text); }

// A name of 254 characters in labels a host name may have (three of 63 letters and one of 62): too long.
std::string longHostName() {
    const std::string label(63, 'a');
    return label + "." + label + "." + label + "." + std::string(62, 'b');
}
}  // namespace

TEST_F(ProgramEntryChecks, ReverseClientsRefuseWhatIsNoAddressAndRemoveOnlyWhatWasChosen) {
    start({"--push-records", "--name", "Test Hub", "--server-version", "6.2.1", "--device-ext", kStick,
           "--reverse-client", "10.0.0.1:7573", "--reverse-client", "10.0.0.2:7573"});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    const std::string dialog = openReverseClients();
    ASSERT_FALSE(dialog.empty());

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

// Reverse Clients says what it does not send: an IPv6 address whose last group could be its port, OK on the
// prompt's placeholder (Cancel says nothing), and a client the list shows already (its row is selected).
TEST_F(ProgramEntryChecks, ReverseClientsTellWhatTheyDoNotSend) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--reverse-client", "10.0.0.1:7573"});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    const std::string dialog = openReverseClients();
    ASSERT_FALSE(dialog.empty());
    reader->waitWindowWith("Specify Reverse Clients", "table cell", "10.0.0.1:7573", 20s);

    expectRefusal(add(dialog, "::1:7573"), "\"::1:7573\" is not clear: an IPv6 address with a port is written in "
                                          "brackets, as [::1]:7573",
                  "entry-reverse-unclear-ipv6");
    expectRefusal(add(dialog, "client_ip"), "\"client_ip\" only marks where the address goes",
                  "entry-reverse-placeholder");
    expectRefusal(add(dialog, longHostName()), "(254 characters) is not a host name");
    add(dialog, "10.0.0.8", false);
    add(dialog, "10.0.0.1:7573");  // listed already
    // The mark: the first entry that reaches the server is the valid one typed last, listed in brackets and
    // sent as the server splits it (at the last colon).
    add(dialog, "fe80::1");
    ASSERT_TRUE(run->server.waitForLine("REVERSE_ADD client=fe80::1:7573", 20s));
    EXPECT_EQ(count(run->server, "REVERSE_ADD"), 1);
    const std::vector<AccessibleNode> nodes =
        reader->waitWindowWith("Specify Reverse Clients", "table cell", "[fe80::1]:7573", 20s);
    EXPECT_EQ(AccessibleWindows::names(nodes, "table cell"), (std::vector<std::string>{"10.0.0.1:7573", "[fe80::1]:7573"}));
    pressEscapeIn(program, "^Specify Reverse Clients$");
    EXPECT_TRUE(gone(program, "^Specify Reverse Clients$"));
}

TEST_F(ProgramEntryChecks, SpecifyHubsRefusesWhatIsNoAddressBeforeSavingOrResolvingIt) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    if (HasFatalFailure() || IsSkipped()) return;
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
    // A host name has at most 253 characters: the reason quotes the name's start and says how long it is.
    expectRefusal(add(dialog, longHostName() + ":7575"), "(254 characters) is not a host name: a host name has at "
                                                          "most 253 characters.",
                  "entry-hubs-long-name");
    // The mark: a valid entry is saved and connected at once.
    const std::string entry = "127.0.0.1:" + std::to_string(second.port());
    add(dialog, entry);
    ASSERT_TRUE(second.waitForLine("LOGIN", 30s));
    const std::string config = program.configText();
    EXPECT_NE(config.find(entry), std::string::npos) << config;
    for (const char* refused : {"hello", "75x", "fe80", "0OIl", "aaaa", "Hubs=,", ",,"})
        EXPECT_EQ(config.find(refused), std::string::npos) << refused << " in\n" << config;
    // No connection was made for a refused entry, so no name of one was resolved.
    const std::string state = program.send("GET CLIENT STATE");
    EXPECT_EQ(state.find("hello world"), std::string::npos) << state;
    EXPECT_EQ(state.find("server.local"), std::string::npos) << state;
    pressEscapeIn(program, "^Specify Hubs$");
    EXPECT_TRUE(gone(program, "^Specify Hubs$"));
}

// An open Specify Hubs follows the list that commands change: an entry "MANUAL HUB ADD" saves shows, one
// "MANUAL HUB REMOVE" removes goes, and the entry that stays keeps its selection.
TEST_F(ProgramEntryChecks, SpecifyHubsFollowsTheListThatCommandsChange) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Down", "Down", "Return"}));
    const std::string dialog = program.waitWindow("^Specify Hubs$", 20s);
    ASSERT_FALSE(dialog.empty());
    const std::string first = serverList({&run->server});
    std::vector<AccessibleNode> nodes = reader->waitWindowWith("Specify Hubs", "table cell", first, 20s);
    const int row = AccessibleWindows::find(nodes, "table cell", first);
    ASSERT_GE(row, 0);
    click(nodes[size_t(row)]);

    ASSERT_EQ(program.send("MANUAL HUB ADD,127.0.0.1:9400"), "OK\n");
    nodes = reader->waitWindowWith("Specify Hubs", "table cell", "127.0.0.1:9400", 20s);
    EXPECT_EQ(AccessibleWindows::names(nodes, "table cell"), (std::vector<std::string>{first, "127.0.0.1:9400"}));
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("entry-hubs-command-added")));

    ASSERT_EQ(program.send("MANUAL HUB REMOVE,127.0.0.1:9400"), "OK\n");
    EXPECT_TRUE(waitFor(
        [&] {
            nodes = reader->window("Specify Hubs");
            return AccessibleWindows::names(nodes, "table cell") == std::vector<std::string>{first};
        },
        20s))
        << "the removed entry still shows";
    // The first entry kept its selection: Remove takes it (and no message asks for a choice).
    program.xdotool({"windowactivate", "--sync", dialog});
    program.xdotool({"key", "alt+r"});
    EXPECT_TRUE(waitFor([&] { return program.configText().find(first) == std::string::npos; }, 20s))
        << program.configText();
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("entry-hubs-command-removed")));
    pressEscapeIn(program, "^Specify Hubs$");
    EXPECT_TRUE(gone(program, "^Specify Hubs$"));
}

// Ignored Devices: an Unignore leaves no row selected, so a second one asks for a choice instead of taking
// the entry that moved up (the removal rule of every list dialog).
TEST_F(ProgramEntryChecks, IgnoredDevicesUnignoreOnlyWhatWasChosen) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--ignored", "046d/c52b/ABC123",
           "--ignored", "1234/5678", "--ignored", "abcd/0001/SER9"});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    // Properties: the server menu's last item; its "(Unignore)" link opens the list.
    ASSERT_TRUE(menuItem(program, run->window, {"Home", "Down"}, {"Up", "Return"}));
    ASSERT_FALSE(program.waitWindow("^Hub Properties$", 20s).empty());
    std::vector<AccessibleNode> nodes = reader->waitWindowWith("Hub Properties", "label", "Ignored devices:", 20s);
    const auto link = std::find_if(nodes.begin(), nodes.end(),
                                   [](const AccessibleNode& node) { return node.showing && node.name == "(Unignore)"; });
    ASSERT_NE(link, nodes.end()) << "no (Unignore) link";
    click(*link);
    const std::string dialog = program.waitWindow("^Ignored Devices$", 20s);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(run->server.waitForLine("IGNORE_LIST", 20s));
    nodes = reader->waitWindowWith("Ignored Devices", "table cell", "0x1234", 20s);
    const int first = AccessibleWindows::find(nodes, "table cell", "0x046d", true);
    const int button = AccessibleWindows::find(nodes, "push button", "Unignore");
    ASSERT_GE(first, 0) << "the server's list is not shown";
    ASSERT_GE(button, 0);
    click(nodes[size_t(first)]);
    click(nodes[size_t(button)]);
    ASSERT_TRUE(run->server.waitForLine("UNIGNORE entry=046d/c52b/ABC123", 20s));
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("entry-ignored-unignored")));
    const std::vector<std::string> before = run->display.windows("");
    click(nodes[size_t(button)]);
    expectRefusal(before, "Please select an item from the list");
    EXPECT_EQ(count(run->server, "UNIGNORE"), 1);
    nodes = reader->waitWindowWith("Ignored Devices", "table cell", "0x1234", 20s);
    const std::vector<std::string> rows = AccessibleWindows::names(nodes, "table cell");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].find("0x1234"), 0u);
    EXPECT_EQ(rows[1].find("0xabcd"), 0u);
    pressEscapeIn(program, "^Ignored Devices$");
    EXPECT_TRUE(gone(program, "^Ignored Devices$"));
}
