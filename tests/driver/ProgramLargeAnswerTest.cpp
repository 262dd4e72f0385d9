// A server sends a 50 MiB answer for its device in use, all but its last byte, while the program uses a
// device of another server: the other device's requests are all answered meanwhile, and both links stay up.
// The service-mode program, two test servers with one used device each, and the stand-in driver.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/UsbServiceRun.h"

using namespace std::chrono_literals;
using testsupport::readFile;

TEST(ProgramLargeAnswer, AnotherUsedDeviceIsAnsweredWhileA50MiBAnswerIsHeld) {
    testsupport::UsbServiceRun run(
        {{{"--serial", "SNLARGE", "--print-requests", "--device-ext", "address=5,vid=1,pid=2", "--fill", "52428800",
           "--fill-after-bind", "--fill-address", "5"},
          {"--serial", "SNOTHER", "--print-requests", "--device-ext", "address=6,vid=1,pid=3", "--compression-limit",
           "4294967295"}},
         "[AutoShare]\nAll=1\n[Transport]\nCompressionLimit=2147483647\nPingInterval=1\nPingTimeout=60\n"});
    ASSERT_TRUE(run.ready()) << run.failure();
    TestServerProcess& large = run.server(0);
    SimProcess& sim = run.driver();
    const std::string log = run.service().log();
    ASSERT_TRUE(run.service().start());
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 2, 60s)) << readFile(log);

    // The large answer's server has sent all of it but its last byte: the program holds it unfinished.
    ASSERT_TRUE(large.waitForLine("FILLED bytes=52428799", 60s)) << readFile(log);
    // Which local address is whose.
    const std::vector<std::string> locals = run.localsByServer();
    ASSERT_EQ(locals.size(), 2u) << readFile(log);
    const std::string otherLocal = locals[1];
    sim.command("bulk " + otherLocal + " 200 16384 4");
    const std::string bulk = sim.waitOutput("BULK", 60s);
    EXPECT_EQ(bulk.rfind("BULK count=200 ", 0), 0u) << bulk << "\n" << readFile(log);
    // Neither link was closed meanwhile.
    EXPECT_EQ(readFile(log).find("shutting down connection"), std::string::npos) << readFile(log);
    EXPECT_EQ(sim.countRecords("DETACH local="), 0) << readFile(log);
    EXPECT_EQ(run.terminate(30s), 0) << readFile(log);
}
