// A server sends a 50 MiB answer for its device in use, all but its last byte, while the program uses a
// device of another server: the other device's requests are all answered meanwhile, and both links stay up.
// The service-mode program, two test servers with one used device each, and the stand-in driver.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/ProgramEnvironment.h"
#include "support/SimProcess.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;

TEST(ProgramLargeAnswer, AnotherUsedDeviceIsAnsweredWhileA50MiBAnswerIsHeld) {
    TestServerProcess large, other;
    ASSERT_TRUE(large.start({"--serial", "SNLARGE", "--print-requests", "--device-ext", "address=5,vid=1,pid=2", "--fill", "52428800",
                             "--fill-after-bind", "--fill-address", "5"}));
    ASSERT_TRUE(other.start({"--serial", "SNOTHER", "--print-requests", "--device-ext", "address=6,vid=1,pid=3",
                             "--compression-limit", "4294967295"}));
    SimProcess sim;
    ASSERT_TRUE(sim.ready());
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    testsupport::TempDir dir;
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    testsupport::writeFile(config, "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(large.port()) +
                                       ",127.0.0.1:" + std::to_string(other.port()) +
                                       "\n[AutoShare]\nAll=1\n[Transport]\nCompressionLimit=2147483647\n"
                                       "PingInterval=1\nPingTimeout=60\n");
    const auto env = testsupport::ProgramEnvironment(dir).withTools(tools).withDriver(sim).values();
    ChildProcess program;
    ASSERT_TRUE(program.start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, env));
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 2, 60s)) << readFile(log);

    // The large answer's server has sent all of it but its last byte: the program holds it unfinished.
    ASSERT_TRUE(large.waitForLine("FILLED bytes=52428799", 60s)) << readFile(log);
    // Which local address is whose: one request to the first shows at one of the servers.
    std::vector<std::string> attached;
    for (const std::string& record : sim.records()) {
        if (record.rfind("ATTACH local=", 0) != 0) continue;
        const size_t at = record.find("local=") + 6;
        attached.push_back(record.substr(at, record.find(' ', at) - at));
    }
    ASSERT_EQ(attached.size(), 2u);
    sim.command("request " + attached[0] + " 13 8");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return large.indexOf("REQ type=13 ") >= 0 || other.indexOf("REQ type=13 ") >= 0; }, 20s));
    const std::string otherLocal = attached[other.indexOf("REQ type=13 ") >= 0 ? 0 : 1];
    sim.command("bulk " + otherLocal + " 200 16384 4");
    const std::string bulk = sim.waitOutput("BULK", 60s);
    EXPECT_EQ(bulk.rfind("BULK count=200 ", 0), 0u) << bulk << "\n" << readFile(log);
    // Neither link was closed meanwhile.
    EXPECT_EQ(readFile(log).find("shutting down connection"), std::string::npos) << readFile(log);
    EXPECT_EQ(sim.countRecords("DETACH local="), 0) << readFile(log);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << readFile(log);
}
