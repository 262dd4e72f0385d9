// A walk as a user of the IPv6 paths, the desktop program under a window manager on a private display, in a
// network namespace of the test's own (the reverse listener takes the wildcard address): a test server on ::1
// at a port other than the default is reached through Specify Hubs ("[::1]:<port>"), through "MANUAL HUB ADD"
// and through Reverse Clients (the server connects back to the client's IPv6 listener), and a device of it is
// used each way (one test a way, each within the tests' time limit). An IPv6 address written without
// brackets before a port is refused as unclear in each place; the entries are stored, listed and sent in
// brackets, and the resolver never sees the brackets. Screenshots under <build>/screenshots/ipv6-*.png.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tinyxml2.h>

#include "foundation/ConnectionEvent.h"
#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/EntryDialogSteps.h"
#include "support/ManagedRun.h"
#include "support/NamespacedNetwork.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";

// A port that nothing listens on at ::1 now (the namespace is the test's own).
int freeIpv6Port() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin6_port);
    ::close(fd);
    return port;
}

// The connection id of the server `serial` that the program reached at `host` (as its connection names it),
// 0 when none.
int connectionIdOf(WindowProgram& program, const std::string& host, const std::string& serial) {
    tinyxml2::XMLDocument document;
    if (document.Parse(program.send("GET CLIENT STATE").c_str()) != tinyxml2::XML_SUCCESS) return 0;
    for (auto* server = document.RootElement() ? document.RootElement()->FirstChildElement("server") : nullptr;
         server; server = server->NextSiblingElement("server")) {
        const ConnectionEvent connection = ConnectionEvent::fromXML(server->FirstChildElement("connection"));
        if (connection.host.IsSameAs(wxString::FromUTF8(host), false) && connection.serverSerial == serial)
            return connection.connectionId;
    }
    return 0;
}

// Uses device `address` of the server `serial` reached at `host` the way scripts do ("USE,<number>": the
// connection id above the address); the answer.
std::string use(WindowProgram& program, const std::string& host, const std::string& serial, uint32_t address) {
    int connectionId = 0;
    waitFor([&] { return (connectionId = connectionIdOf(program, host, serial)) != 0; }, 30s);
    if (connectionId == 0) return "no connection to " + host;
    const uint64_t qualified = uint64_t(connectionId) << 32 | address;
    std::string answer;
    // The device's record may still be on its way: a use of an unknown device answers FAILED.
    waitFor([&] { return (answer = program.send("USE," + std::to_string(qualified))).find("OK") == 0; }, 30s);
    return answer;
}
// The walk's set-up: a network of the test's own, the window's own server (IPv4), a test server on ::1 at a
// port of its own ("Alpha Six", first in the window's tree), and the program with its reverse listener on
// another port of its own, one dual-stack socket ("-p").
class ProgramIpv6Walk : public ::testing::Test {
protected:
    // `listed`: the server on ::1 is in the manual list from the start.
    void start(bool listed) {
        if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
        run = std::make_unique<ManagedRun>(std::vector<std::string>{"--push-records", "--name", "Test Hub",
                                                                    "--device-ext", kStick});
        if (run->display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        if (!bus.start(run->display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
        ASSERT_TRUE(run->serverStarted);
        // It also connects back to each reverse client it is given.
        ASSERT_TRUE(six.start({"--ipv6", "--push-records", "--name", "Alpha Six", "--serial", "SIX", "--device-ext",
                               "address=21,vid=1,pid=2,product=Six Stick", "--reverse-follow"}));
        ASSERT_NE(six.port(), 7575);
        sixEntry = "[::1]:" + std::to_string(six.port());
        reversePort = freeIpv6Port();
        ASSERT_GT(reversePort, 0);
        ASSERT_NE(reversePort, 7573);
        run->programArgs = {"-p"};
        ASSERT_TRUE(run->startProgram("ReverseLookup=1\nReverseLookupPort=" + std::to_string(reversePort) + "\n", "",
                                      listed ? "," + sixEntry : "", bus.environment()))
            << run->program->process().stderrText();
        reader = std::make_unique<AccessibleWindows>(bus.address());
        steps = std::make_unique<EntryDialogSteps>(*run, *reader);
    }

    std::unique_ptr<ManagedRun> run;
    AccessibilityBus bus;
    TestServerProcess six;
    std::string sixEntry;
    int reversePort = 0;
    std::unique_ptr<AccessibleWindows> reader;
    std::unique_ptr<EntryDialogSteps> steps;
};
}  // namespace

TEST_F(ProgramIpv6Walk, SpecifyHubsReachesAServerOnIpv6AndItsDeviceIsUsed) {
    start(false);
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    // Specify Hubs: the root menu's second item. Without brackets the port cannot be told from the
    // address's last group: refused; in brackets the server is saved, listed and reached.
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Down", "Down", "Return"}));
    const std::string specify = program.waitWindow("^Specify Hubs$", 20s);
    ASSERT_FALSE(specify.empty());
    steps->expectMessage(steps->add(specify, "::1:" + std::to_string(six.port())),
                         "is not clear: an IPv6 address with a port is written in brackets, as " + sixEntry,
                         "ipv6-hubs-unclear");
    steps->add(specify, sixEntry);
    ASSERT_TRUE(six.waitForLine("LOGIN", 30s)) << program.process().stderrText();
    const std::vector<AccessibleNode> rows = reader->waitWindowWith("Specify Hubs", "table cell", sixEntry, 20s);
    EXPECT_GE(AccessibleWindows::find(rows, "table cell", sixEntry), 0) << "the entry is listed as written";
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("ipv6-hubs-listed")));
    EXPECT_NE(program.configText().find("ManualHubs=127.0.0.1:" + std::to_string(run->server.port()) + "," + sixEntry),
              std::string::npos)
        << program.configText();
    pressEscapeIn(program, "^Specify Hubs$");
    ASSERT_TRUE(gone(program, "^Specify Hubs$"));
    EXPECT_EQ(use(program, "[::1]", "SIX", 21), "OK\n");
    EXPECT_TRUE(run->sim.waitRecords("ATTACH", 1, 20s));
}

TEST_F(ProgramIpv6Walk, ManualHubAddReachesAServerOnIpv6AndItsDeviceIsUsed) {
    start(false);
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    // The same rule and the same entry form as the dialog's.
    EXPECT_EQ(program.send("MANUAL HUB ADD,::1:" + std::to_string(six.port())).find("ERROR: \"::1:"), 0u);
    EXPECT_EQ(program.send("MANUAL HUB ADD," + sixEntry), "OK\n");
    ASSERT_TRUE(six.waitForLine("LOGIN", 30s));
    EXPECT_EQ(program.send("MANUAL HUB LIST"), "127.0.0.1:" + std::to_string(run->server.port()) + "\n" + sixEntry + "\n");
    EXPECT_EQ(use(program, "[::1]", "SIX", 21), "OK\n");
    EXPECT_TRUE(run->sim.waitRecords("ATTACH", 1, 20s));
    // Removed in the form it was added in, the server's connection goes too.
    EXPECT_EQ(program.send("MANUAL HUB REMOVE," + sixEntry), "OK\n");
    EXPECT_TRUE(six.waitForLine("DISCONNECTED", 30s));
}

TEST_F(ProgramIpv6Walk, ReverseClientsBringAServerInOverIpv6AndItsDeviceIsUsed) {
    start(true);
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    ASSERT_TRUE(six.waitForLine("LOGIN", 30s));
    // Reverse Clients of the server on ::1 (the root's first child): two items above Properties in its menu.
    // The client's listener is given in brackets and listed so; the server gets it as "%s:%d" of the bare
    // address (it splits at the last colon) and connects back to it over IPv6.
    ASSERT_TRUE(menuItem(program, run->window, {"Home", "Down"}, {"Up", "Up", "Return"}));
    const std::string reverse = program.waitWindow("^Specify Reverse Clients$", 20s);
    ASSERT_FALSE(reverse.empty());
    ASSERT_TRUE(six.waitForLine("REVERSE_LIST", 20s));
    const std::string reverseEntry = "[::1]:" + std::to_string(reversePort);
    steps->expectMessage(steps->add(reverse, "::1:" + std::to_string(reversePort)), "is not clear");
    steps->add(reverse, reverseEntry);
    const std::string serverForm = "::1:" + std::to_string(reversePort);
    ASSERT_TRUE(six.waitForLine("REVERSE_ADD client=" + serverForm, 20s));
    ASSERT_TRUE(six.waitForLine("REVERSE_CONNECTED " + serverForm, 20s));
    reader->waitWindowWith("Specify Reverse Clients", "table cell", reverseEntry, 20s);
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("ipv6-reverse-listed")));
    pressEscapeIn(program, "^Specify Reverse Clients$");
    ASSERT_TRUE(gone(program, "^Specify Reverse Clients$"));
    // The server that came in over ::1 is labelled with its address; its device is used through it.
    EXPECT_EQ(use(program, "::1", "SIX", 21), "OK\n") << program.send("GET CLIENT STATE");
    EXPECT_TRUE(run->sim.waitRecords("ATTACH", 1, 20s));
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("ipv6-reverse-used")));
}
