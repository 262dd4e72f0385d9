// The service-mode program with servers in its manual list: it connects to each once (while the refreshes
// go by), gives them ids 1 and 2, and ends promptly on SIGTERM or "-t EXIT" with every connection closed, a silent server included.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "support/NamespacedNetwork.h"
#include "support/PrivateMounts.h"
#include "support/ServiceProgram.h"
#include "support/SilentServer.h"
#include "support/TestServerProcess.h"
#include "support/TextCount.h"

using namespace std::chrono_literals;
using testsupport::ServiceProgram;
using testsupport::TempDir;

namespace {

using Match = TestServerProcess::Match;

// The servers as a manual list names them.
std::string hubList(const std::vector<TestServerProcess*>& servers) {
    std::string list;
    for (TestServerProcess* server : servers)
        list += (list.empty() ? "" : ",") + ("127.0.0.1:" + std::to_string(server->port()));
    return list;
}

}  // namespace

TEST(ProgramManualHubs, ConnectsToEachListedServerOnceAndClosesAllOnSigterm) {
    TestServerProcess first, second, marker;
    ASSERT_TRUE(first.start({"--serial", "QVSERIAL0001"}));
    ASSERT_TRUE(second.start({"--serial", "QVSERIAL0002"}));
    // The marker server drops each link after the login, so every refresh connects it again: its links
    // count the refreshes that went by.
    ASSERT_TRUE(marker.start({"--serial", "QVSERIAL0003", "--close-after", "1"}));
    TempDir dir;
    ServiceProgram program(dir);
    program.writeConfig("[General]\nAutoRefreshLookupPeriod=1\n[Settings]\nManualHubs=" +
                        hubList({&first, &second, &marker}) + "\n");
    ASSERT_TRUE(program.start());

    ASSERT_TRUE(first.waitForLine("LOGIN", 15s)) << program.diagnostics();
    ASSERT_TRUE(second.waitForLine("LOGIN", 5s)) << program.logText();
    const std::string firstLine = "Connection 1: server 127.0.0.1:" + std::to_string(first.port());
    const std::string secondLine = "Connection 2: server 127.0.0.1:" + std::to_string(second.port());
    EXPECT_TRUE(program.waitForLog(secondLine, 5s));
    const std::string logText = program.logText();
    EXPECT_NE(logText.find(firstLine), std::string::npos) << logText;
    EXPECT_NE(logText.find(secondLine), std::string::npos) << logText;

    // Refreshes every second re-offer the list; a connected server is not connected a second time.
    ASSERT_TRUE(marker.waitForLine("LOGIN", 15s)) << program.logText();
    const int markerLinks = marker.countLines("CONNECTED", Match::startsWith);
    ASSERT_TRUE(testsupport::waitFor([&] { return marker.countLines("CONNECTED", Match::startsWith) >= markerLinks + 2; },
                                     60s))
        << program.logText();
    EXPECT_EQ(first.countLines("CONNECTED", Match::startsWith), 1);
    EXPECT_EQ(second.countLines("CONNECTED", Match::startsWith), 1);
    EXPECT_EQ(testsupport::countOf(program.logText(), ": server 127.0.0.1:" + std::to_string(first.port()) + " at"), 1u)
        << program.logText();
    EXPECT_EQ(testsupport::countOf(program.logText(), ": server 127.0.0.1:" + std::to_string(second.port()) + " at"), 1u)
        << program.logText();

    const auto begun = std::chrono::steady_clock::now();
    program.process().signal(SIGTERM);
    EXPECT_EQ(program.process().wait(10s), 0) << program.process().stderrText();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_TRUE(first.waitForLine("DISCONNECTED", 2s));
    EXPECT_TRUE(second.waitForLine("DISCONNECTED", 2s));
}

TEST(ProgramManualHubs, ASilentServerDoesNotHoldTheExit) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--serial", "QVSERIAL0001"}));
    SilentServer silent;
    ASSERT_NE(silent.port, 0);

    TempDir dir;
    ServiceProgram program(dir);
    program.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(silent.port) + "," + hubList({&server}) +
                        "\n");
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(server.waitForLine("LOGIN", 15s)) << program.diagnostics();
    EXPECT_TRUE(program.waitForLog("Connection 1: server 127.0.0.1:" + std::to_string(silent.port), 5s))
        << program.logText();

    // The exit comes through the command interface this time: "-t EXIT" answers and the service ends.
    // The time counts from the answer, not from the sender's own start-up (slow on a loaded machine).
    const ServiceProgram::Sent exit = program.send("EXIT");
    EXPECT_EQ(exit.status, 0) << exit.err;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(program.process().wait(10s), 0) << program.process().stderrText();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_TRUE(server.waitForLine("DISCONNECTED", 2s));
}

// The stored list's entries are looked up as the resolver takes them: names only a hosts file knows (a label
// longer than DNS allows, a non-ASCII name, handed over as UTF-8 whatever the locale) connect like any
// other. The program runs in a network of the test's own with a hosts file of the test's own.
TEST(ProgramManualHubs, NamesOnlyTheHostsFileKnowsConnect) {
    if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
    TempDir dir;
    const std::string longLabel = std::string(70, 'l') + ".test";
    const std::string accented = "s\xC3\xA9rver.test";
    testsupport::writeFile(dir.file("hosts"), "127.0.0.1 localhost " + longLabel + " " + accented + "\n");
    const std::string why = testsupport::enterPrivateHostsFile(dir.file("hosts"));
    if (!why.empty()) GTEST_SKIP() << why;
    TestServerProcess first, second;
    ASSERT_TRUE(first.start({"--serial", "QVSERIAL0001"}));
    ASSERT_TRUE(second.start({"--serial", "QVSERIAL0002"}));
    ServiceProgram program(dir);
    program.writeConfig("[Settings]\nManualHubs=" + longLabel + ":" + std::to_string(first.port()) + "," + accented +
                        ":" + std::to_string(second.port()) + "\n");
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(first.waitForLine("LOGIN", 15s)) << program.diagnostics();
    EXPECT_TRUE(second.waitForLine("LOGIN", 15s)) << program.logText();
    program.process().signal(SIGTERM);
    EXPECT_EQ(program.process().wait(10s), 0) << program.process().stderrText();
}

// Entries other users may add to the list and that never log in (40 names of 8,000 characters, tried again
// every second) share one budget of log lines however many there are: after a first burst, every line that
// goes out comes with a count of those left out, and the names in them are cut to a host name's length. A
// real server in the list still logs in.
TEST(ProgramManualHubs, EntriesThatNeverLogInShareOneBudgetOfLogLines) {
    // No name of the list may reach a real resolver: the program runs with nothing but its loopback.
    if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--serial", "QVSERIAL0001"}));
    std::string list = hubList({&server});
    for (int i = 0; i < 40; ++i) {
        // The longest name an entry may hold (four labels, 253 characters); in the private namespace no
        // resolver answers it.
        const std::string name = "h" + std::to_string(100 + i) + std::string(59, 'x') + "." + std::string(63, 'x') + "." +
                                 std::string(63, 'x') + "." + std::string(61, 'y');
        list += "," + name + ":7575";
    }
    TempDir dir;
    ServiceProgram program(dir);
    program.writeConfig("[General]\nAutoRefreshLookupPeriod=1\n[Settings]\nManualHubs=" + list + "\n");
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(server.waitForLine("LOGIN", 15s)) << program.diagnostics();
    const std::string leftOut = "more log lines of servers that did not log in were left out";
    ASSERT_TRUE(program.waitForLog(leftOut, 20s)) << program.logText().substr(0, 4000);
    // From here on, lines go out at the budget's pace, about one a second, while far more are asked for.
    const size_t from = program.logText().size();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::countOf(program.logText().substr(from), leftOut) >= 4; },
                                     20s));
    const std::string later = program.logText().substr(from);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    size_t named = 0;  // the lines about an entry (a connection's line names it twice: serial and address)
    for (size_t at = 0, end; at < later.size(); at = end + 1) {
        end = later.find('\n', at);
        if (end == std::string::npos) end = later.size();
        if (later.substr(at, end - at).find(std::string(61, 'y')) != std::string::npos) ++named;
    }
    size_t heldBack = 0;
    for (size_t at = later.find("Manual server list: "); at != std::string::npos; at = later.find("Manual server list: ", at + 1))
        heldBack += std::stoul(later.substr(at + std::strlen("Manual server list: ")));
    EXPECT_GE(named, 1u);
    EXPECT_LE(double(named), seconds + 8) << later.substr(0, 4000);  // a few of the budget may have been left
    EXPECT_GT(heldBack, 2 * named) << "most lines asked for were left out";
    size_t longest = 0;
    for (size_t at = 0, end; at < later.size(); at = end + 1) {
        end = later.find('\n', at);
        if (end == std::string::npos) break;
        longest = std::max(longest, end - at);
    }
    EXPECT_LT(longest, 700u) << "a line about an entry holds its name once";
    program.process().signal(SIGTERM);  // not "-t EXIT": a loaded machine's sender may not wait out the retries
    EXPECT_EQ(program.process().wait(30s), 0) << program.process().stderrText();
}
