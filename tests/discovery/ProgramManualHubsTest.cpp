// The service-mode program with servers in its manual list: it connects to each once, gives them ids 1
// and 2, and ends promptly on SIGTERM or "-t EXIT" with every connection closed, a silent server included.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "support/SilentServer.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

int countLinesStartingWith(TestServerProcess& server, const std::string& text) {
    int count = 0;
    for (const std::string& line : server.lines())
        if (line.rfind(text, 0) == 0) ++count;
    return count;
}

}  // namespace

TEST(ProgramManualHubs, ConnectsToEachListedServerOnceAndClosesAllOnSigterm) {
    TestServerProcess first, second;
    ASSERT_TRUE(first.start({"--serial", "QVSERIAL0001"}));
    ASSERT_TRUE(second.start({"--serial", "QVSERIAL0002"}));
    TempDir dir;
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    testsupport::writeFile(config, "[General]\nAutoRefreshLookupPeriod=1\n[Settings]\nManualHubs=127.0.0.1:" +
                                       std::to_string(first.port()) + ",127.0.0.1:" +
                                       std::to_string(second.port()) + "\n");
    const std::map<std::string, std::string> env = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QV_IPC_PATH", dir.file("qvc")}, {"HOME", dir.path()}};
    ChildProcess program;
    ASSERT_TRUE(program.start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, env));

    ASSERT_TRUE(first.waitForLine("LOGIN", 15s)) << testsupport::readFile(log) << program.stderrText();
    ASSERT_TRUE(second.waitForLine("LOGIN", 5s)) << testsupport::readFile(log);
    const std::string firstLine = "Connection 1: server 127.0.0.1:" + std::to_string(first.port());
    const std::string secondLine = "Connection 2: server 127.0.0.1:" + std::to_string(second.port());
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(log).find(secondLine) != std::string::npos; }, 5s));
    const std::string logText = testsupport::readFile(log);
    EXPECT_NE(logText.find(firstLine), std::string::npos) << logText;
    EXPECT_NE(logText.find(secondLine), std::string::npos) << logText;

    // Refreshes every second re-offer the list; a connected server is not connected a second time.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(countLinesStartingWith(first, "CONNECTED"), 1);
    EXPECT_EQ(countLinesStartingWith(second, "CONNECTED"), 1);
    EXPECT_EQ(testsupport::readFile(log).find("Connection 3:"), std::string::npos) << testsupport::readFile(log);

    const auto begun = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0) << program.stderrText();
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
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    testsupport::writeFile(config, "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(silent.port) +
                                       ",127.0.0.1:" + std::to_string(server.port()) + "\n");
    const std::map<std::string, std::string> env = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QV_IPC_PATH", dir.file("qvc")}, {"HOME", dir.path()}};
    ChildProcess program;
    ASSERT_TRUE(program.start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, env));
    ASSERT_TRUE(server.waitForLine("LOGIN", 15s)) << testsupport::readFile(log) << program.stderrText();
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(log).find("Connection 1: server 127.0.0.1:" +
                                                     std::to_string(silent.port)) != std::string::npos; },
        5s))
        << testsupport::readFile(log);

    // The exit comes through the command interface this time: "-t EXIT" answers and the service ends.
    // The time counts from the answer, not from the sender's own start-up (slow on a loaded machine).
    ChildProcess sender;
    EXPECT_EQ(sender.run(testsupport::programPath("Quorvane"), {"-t", "EXIT"}, env), 0) << sender.stderrText();
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(program.wait(10s), 0) << program.stderrText();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_TRUE(server.waitForLine("DISCONNECTED", 2s));
}
