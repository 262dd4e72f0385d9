// A server that stops reading while the driver floods one of its devices with requests: the service-mode
// program, two test servers with one used device each, and the stand-in driver. The bridge goes on reading
// the driver, so the other server's device keeps its answers and the command interface keeps answering;
// nothing is logged as dropped; the ping time-out then closes the stalled link and frees what waited for
// it, and the program still ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/ProgramEnvironment.h"
#include "support/SimProcess.h"
#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;

namespace {

// The local address of an "ATTACH local=<n> ..." record.
std::string localOf(const std::string& record) {
    const size_t at = record.find("local=") + 6;
    return record.substr(at, record.find(' ', at) - at);
}

bool containsIgnoringCase(std::string text, const std::string& lowerPart) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.find(lowerPart) != std::string::npos;
}

}  // namespace

TEST(ProgramStalledServer, AServerThatStopsReadingSlowsOnlyItsOwnDeviceUntilThePingTimeOutClosesIt) {
    // The stalled server reads the set-up and the first requests of the flood, then neither reads nor sends.
    TestServerProcess stalled, healthy;
    ASSERT_TRUE(stalled.start({"--serial", "SNSTALL", "--print-requests", "--device-ext", "address=5,vid=1,pid=2",
                               "--compression-limit", "4294967295", "--stop-reading-after", "200"}));
    ASSERT_TRUE(healthy.start({"--serial", "SNOK", "--print-requests", "--device-ext", "address=6,vid=1,pid=3",
                               "--compression-limit", "4294967295"}));
    SimProcess sim;
    ASSERT_TRUE(sim.ready());
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    testsupport::TempDir dir;
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    // Compression off (the flood's bodies stay 8 KiB on the wire); a silent server is closed after 10 s.
    testsupport::writeFile(config, "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(stalled.port()) +
                                       ",127.0.0.1:" + std::to_string(healthy.port()) +
                                       "\n[AutoShare]\nAll=1\n[Transport]\nCompressionLimit=2147483647\n"
                                       "PingInterval=1\nPingTimeout=10\n");
    const auto env = testsupport::ProgramEnvironment(dir).withTools(tools).withDriver(sim).values();
    ChildProcess program;
    ASSERT_TRUE(program.start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, env));
    auto command = [&](const std::string& text) {
        ChildProcess sender;
        const int status = sender.run(testsupport::programPath("Quorvane"), {"-t", text}, env, 60s);
        return status == 0 ? sender.stderrText() : std::string();
    };
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 2, 60s)) << readFile(log);

    // Which local address is whose: one request to the first shows at one of the servers.
    std::vector<std::string> attached;
    for (const std::string& record : sim.records())
        if (record.rfind("ATTACH local=", 0) == 0) attached.push_back(localOf(record));
    ASSERT_EQ(attached.size(), 2u);
    sim.command("request " + attached[0] + " 13 8");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return stalled.indexOf("REQ type=13 ") >= 0 || healthy.indexOf("REQ type=13 ") >= 0; }, 20s));
    const bool firstIsStalled = stalled.indexOf("REQ type=13 ") >= 0;
    const std::string stalledLocal = attached[firstIsStalled ? 0 : 1], healthyLocal = attached[firstIsStalled ? 1 : 0];

    // About 15 MB of requests for the stalled server's device: far more than its link's queue and the
    // sockets take, so the rest must wait in the bridge while the driver's other traffic goes on.
    sim.command("flood " + stalledLocal + " 1800 8192");
    ASSERT_TRUE(stalled.waitForLine("STOPPED_READING", 60s)) << readFile(log);
    EXPECT_EQ(sim.waitOutput("FLOOD-SENT", 60s), "FLOOD-SENT count=1800") << readFile(log);
    sim.command("bulk " + healthyLocal + " 20 8192 1");
    const std::string bulk = sim.waitOutput("BULK", 60s);
    EXPECT_EQ(bulk.rfind("BULK count=20 ", 0), 0u) << bulk << "\n" << readFile(log);
    // All of this came while the stalled link was still up: the driver was never held up by it.
    EXPECT_EQ(readFile(log).find("Server ping timeout"), std::string::npos)
        << "the ping time-out struck before the other device was served";
    EXPECT_NE(command("GET CLIENT STATE").find("SNOK"), std::string::npos);

    // The command interface answers throughout, until the ping time-out closes the stalled link and its
    // device is detached. (The server does not see the close: the link's end waits behind the data its
    // full receive window refuses.)
    const std::string detached = "DETACH local=" + stalledLocal;
    const auto deadline = std::chrono::steady_clock::now() + 100s;
    while (!sim.waitRecords(detached, 1, 1s) && std::chrono::steady_clock::now() < deadline)
        ASSERT_NE(command("GET CLIENT STATE").find("SNOK"), std::string::npos) << readFile(log);
    ASSERT_EQ(sim.countRecords(detached), 1) << readFile(log);
    EXPECT_NE(readFile(log).find("Server ping timeout, shutting down connection"), std::string::npos) << readFile(log);

    // What waited for the closed link was freed; the other device goes on; nothing was dropped.
    sim.command("bulk " + healthyLocal + " 20 64 1");
    const std::string after = sim.waitOutput("BULK", 60s);
    EXPECT_EQ(after.rfind("BULK count=20 ", 0), 0u) << after << "\n" << readFile(log);
    EXPECT_NE(command("GET CLIENT STATE").find("SNOK"), std::string::npos);
    EXPECT_FALSE(containsIgnoringCase(readFile(log), "dropped")) << readFile(log);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << readFile(log);
}
