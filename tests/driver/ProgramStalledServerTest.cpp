// A server that stops reading while the driver floods one of its devices with requests: the service-mode
// program, two test servers with one used device each, and the stand-in driver. The bridge goes on reading
// the driver, so the other server's device keeps its answers and the command interface keeps answering;
// nothing is logged as dropped; the ping time-out then closes the stalled link and frees what waited for
// it, and the program still ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/UsbServiceRun.h"

using namespace std::chrono_literals;
using testsupport::readFile;

namespace {

bool containsIgnoringCase(std::string text, const std::string& lowerPart) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.find(lowerPart) != std::string::npos;
}

}  // namespace

TEST(ProgramStalledServer, AServerThatStopsReadingSlowsOnlyItsOwnDeviceUntilThePingTimeOutClosesIt) {
    // The stalled server reads the set-up and the first requests of the flood, then neither reads nor sends.
    // Compression off (the flood's bodies stay 8 KiB on the wire); a silent server is closed after 10 s.
    testsupport::UsbServiceRun run(
        {{{"--serial", "SNSTALL", "--print-requests", "--device-ext", "address=5,vid=1,pid=2", "--compression-limit",
           "4294967295", "--stop-reading-after", "200"},
          {"--serial", "SNOK", "--print-requests", "--device-ext", "address=6,vid=1,pid=3", "--compression-limit",
           "4294967295"}},
         "[AutoShare]\nAll=1\n[Transport]\nCompressionLimit=2147483647\nPingInterval=1\nPingTimeout=10\n"});
    ASSERT_TRUE(run.ready()) << run.failure();
    TestServerProcess& stalled = run.server(0);
    SimProcess& sim = run.driver();
    const std::string log = run.service().log();
    ASSERT_TRUE(run.service().start());
    auto command = [&](const std::string& text) {
        const testsupport::ServiceProgram::Sent sent = run.service().send(text, {}, 60s);
        return sent.status == 0 ? sent.err : std::string();
    };
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 2, 60s)) << readFile(log);

    // Which local address is whose.
    const std::vector<std::string> locals = run.localsByServer();
    ASSERT_EQ(locals.size(), 2u) << readFile(log);
    const std::string stalledLocal = locals[0], healthyLocal = locals[1];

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
    EXPECT_EQ(run.terminate(30s), 0) << readFile(log);
}
