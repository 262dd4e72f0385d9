// Starting and stopping the USB server program through the library and the host's command object: the test
// USB server is started with its option file (and event file), the client started through the library
// connects to it, and a stop ends it; without a start the host is asked to terminate it, which reaches only
// programs the host started itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "hostlib/HostProgram.h"
#include "support/LoopbackSockets.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
// Option-file lines that give the test server one device and a hub name. The last test looks for
// both names in the client's device list.
const std::string kDevices = "--device 1234:5678:7:Maker:Stick\n--name Hub1\n";

// The host's running child with exactly these arguments; -1 when there is none.
pid_t childWithArguments(const HostProgram& host, const std::vector<std::string>& args) {
    // Only running children count, so a child that has ended but has not yet been collected is
    // passed over.
    for (pid_t child : childrenOf(host.pid()))
        if (processRunning(child) && argumentsOf(child) == args) return child;
    return -1;
}
}  // namespace

struct ServerStartCase {
    const char* name;
    // Selects whether an event file path is given to the server init; without one, an empty path
    // is passed.
    bool withEventFile;
};
void PrintTo(const ServerStartCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryServerStart : public ::testing::TestWithParam<ServerStartCase> {};

TEST_P(HostLibraryServerStart, StartsTheServerWithItsOptionFileAndEndsItThroughTheCommandObject) {
    TempDir dir;
    const std::string server = testsupport::programPath("tools/qv-test-server");
    const std::string options = dir.file("server.conf"), events = GetParam().withEventFile ? dir.file("server.events") : "";
    testsupport::writeFile(options, "--port 0\n" + kDevices);
    HostProgram host;
    // The host starts the server and then halts at "await" until the go file exists, so the test
    // can inspect the running server before "sstop".
    ASSERT_TRUE(host.start({"logger", "all", "sinit", server, options, events, "sstart", "await", dir.file("go"), "sstop"},
                           HostProgram::environment(dir)));
    ASSERT_TRUE(host.waitLine("RESULT qvsStart")) << host.transcript();
    EXPECT_EQ(host.result("qvsStart"), "true");
    // The server child must have exactly "-c <options>", followed by "-r <events>" only when an
    // event file is given.
    std::vector<std::string> expected = {"-c", options};
    if (GetParam().withEventFile) expected.insert(expected.end(), {"-r", events});
    pid_t pid = -1;
    // The predicate stores the pid it finds, so the later checks can name that process.
    EXPECT_TRUE(testsupport::waitFor([&] { return (pid = childWithArguments(host, expected)) > 0; }, 10s))
        << host.transcript();
    if (GetParam().withEventFile) {
        // With an event file, the test waits until the server has written a line starting with
        // "LISTENING ".
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return testsupport::readFile(events).rfind("LISTENING ", 0) == 0; }, 10s));
    }

    // Creating the go file releases the await, and the host goes on to "sstop".
    testsupport::writeFile(dir.file("go"), "");
    ASSERT_EQ(host.finish(), 0) << host.transcript();
    EXPECT_EQ(host.result("qvsStop"), "true");
    // The stop has to go through the command object's exitCmd for the very pid found above, not
    // through terminateProcess.
    EXPECT_TRUE(host.anyLineContains("HOST exitCmd pid=" + std::to_string(pid) + " signal=15")) << host.transcript();
    EXPECT_FALSE(host.anyLineContains("HOST terminateProcess"));
    EXPECT_FALSE(processRunning(pid));
}

INSTANTIATE_TEST_SUITE_P(Lists, HostLibraryServerStart,
                         ::testing::Values(ServerStartCase{"WithEventFile", true},
                                           ServerStartCase{"WithoutEventFile", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostLibraryServerStop, WithoutAStartAsksTheHostWhichEndsNothingItDidNotStart) {
    TempDir dir;
    const std::string server = testsupport::programPath("tools/qv-test-server");
    ChildProcess other;  // the same program, not started by the host
    // Started by the test itself, so the host never owned this process.
    ASSERT_TRUE(other.start(server, {"--port", "0"}));
    HostProgram host;
    // Runs "sstop" without any "sstart" before it.
    ASSERT_EQ(host.run({"logger", "all", "sinit", server, dir.file("server.conf"), "", "sstop"}, HostProgram::environment(dir)), 0)
        << host.transcript();
    EXPECT_EQ(host.result("qvsStop"), "true");
    // The only HOST line must be the terminateProcess request, reporting ended=0.
    EXPECT_EQ(host.linesWith("HOST "), std::vector<std::string>{"HOST terminateProcess " + server + " ended=0"});
    const std::vector<std::string> debug = host.records("DEBUG");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "libQuorvaneClient: Terminating Quorvane USB Server"), debug.end());
    // The server that the host did not start must survive the stop.
    EXPECT_TRUE(other.running());
}

TEST(HostLibraryServerAndClient, TheStartedClientShowsTheStartedServersDevices) {
    testsupport::XvfbServer display;
    // The client needs a display, so the test is skipped when Xvfb does not come up.
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    const int port = LoopbackSockets::closedPort();
    const std::string options = dir.file("server.conf"), events = dir.file("server.events");
    testsupport::writeFile(options, "--port " + std::to_string(port) + "\n" + kDevices);
    // The same port goes into the server's option file and into the client's manual hub setting.
    // The hub setting is written in dir, which the environment uses as HOME.
    testsupport::writeFile(dir.file(".qvui"), "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(port) + "\n");
    const auto env = HostProgram::environment(dir, display.display());
    HostProgram host;
    // Starts the server, then inits and starts the client with a log in dir, and halts at await
    // before running LIST and stopping both.
    ASSERT_TRUE(host.start({"logger", "all", "sinit", testsupport::programPath("tools/qv-test-server"), options, events,
                            "sstart", "cinit", testsupport::programPath("Quorvane"), "", dir.file("client.log"),
                            "cstart", "await", dir.file("go"), "exec", "LIST", "sstop", "cstop"},
                           env));
    // The client logs in to the server.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(events).find("LOGIN ") != std::string::npos; }, 60s))
        << testsupport::readFile(events) << host.transcript();
    // Keeps running the client program with "-t LIST" until its standard error names the Stick
    // device, so the device is known before the host's own LIST runs after the await.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            ChildProcess sender;
            // Each try may take up to 20 s.
            sender.run(testsupport::programPath("Quorvane"), {"-t", "LIST"}, env, 20s);
            return sender.stderrText().find("Stick") != std::string::npos;
        },
        30s));
    // Releases the await, so the host runs LIST and stops the server and the client.
    testsupport::writeFile(dir.file("go"), "");
    ASSERT_EQ(host.finish(), 0) << host.transcript();
    const std::string list = host.result("qvcExec");
    // The command must succeed, and its output follows "true output=".
    EXPECT_EQ(list.rfind("true output=", 0), 0u) << list;
    // The list must show the hub named Hub1 with the chosen port, and the Stick device at address
    // 7, both from kDevices.
    EXPECT_NE(list.find("Hub1 (testhub.local:" + std::to_string(port) + ")"), std::string::npos) << list;
    EXPECT_NE(list.find("Stick (testhub.local.7)"), std::string::npos) << list;
    // Exactly one exitCmd line is printed during the whole run.
    EXPECT_EQ(host.linesWith("HOST exitCmd").size(), 1u) << host.transcript();
    EXPECT_EQ(host.result("qvsStop"), "true");
    EXPECT_EQ(host.result("qvcStop"), "true");
}
