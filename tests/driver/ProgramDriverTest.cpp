// The service-mode program with the test server and the stand-in driver: auto-used devices are attached
// in the driver, their USB traffic flows through the program, and "EXIT" detaches them before the hub
// logout; a driver of the wrong version makes the use fail.
#include <gtest/gtest.h>

#include "support/ProgramEnvironment.h"
#include "support/FakeTools.h"
#include "support/SimProcess.h"
#include "support/ChildProcess.h"
#include "support/ServiceProgram.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

// Starts `service` with the test server in its manual list and every device auto-used, on the stand-in driver.
bool startAutoUsing(testsupport::ServiceProgram& service, TestServerProcess& server, SimProcess& sim,
                    FakeTools& tools) {
    service.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n[AutoShare]\nAll=1\n");
    service.environment() = testsupport::ProgramEnvironment(service.dir()).withTools(tools).withDriver(sim).values();
    return service.start();
}

std::vector<std::string> detachAndLogoutOrder(const SimProcess& sim) {
    std::vector<std::string> order;
    for (const std::string& line : sim.records())
        if (line.rfind("DETACH", 0) == 0 || line == "LOGOUT") order.push_back(line.substr(0, 6));
    return order;
}

}  // namespace

TEST(ProgramDriver, UsedDevicesCarryTrafficAndExitDetachesThemBeforeTheHubLogout) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--print-requests", "--device-ext", "address=5,vid=1,pid=2", "--device-ext",
                              "address=6,vid=1,pid=3"}));
    SimProcess sim;
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    testsupport::TempDir dir;
    testsupport::ServiceProgram program(dir);
    ASSERT_TRUE(startAutoUsing(program, server, sim, tools));
    ASSERT_TRUE(sim.waitRecords("ATTACH", 2, 20s)) << program.logText();
    EXPECT_EQ(sim.countRecords("LOGIN version=2"), 1);
    EXPECT_TRUE(tools.callsOf("installer").empty());  // the loaded driver is current

    sim.command("request 4 13 8");
    sim.command("request 5 13 8");
    ASSERT_TRUE(sim.waitRecords("RX type=14 address=5 dataLen=8", 1, 5s));
    EXPECT_EQ(sim.countRecords("RX type=14 address=4 dataLen=8"), 1);
    EXPECT_TRUE(server.waitForLine("REQ type=13 address=5 "));
    EXPECT_TRUE(server.waitForLine("REQ type=13 address=6 "));

    EXPECT_EQ(program.send("EXIT").status, 0);
    EXPECT_EQ(program.process().wait(20s), 0) << program.process().stderrText();
    EXPECT_EQ(detachAndLogoutOrder(sim), (std::vector<std::string>{"DETACH", "DETACH", "LOGOUT"}));
}

TEST(ProgramDriver, DriverOfAnotherVersionMakesTheUseFail) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--device-ext", "address=5,vid=1,pid=2"}));
    SimProcess sim({"--version", "1"});
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    testsupport::TempDir dir;
    testsupport::ServiceProgram program(dir);
    ASSERT_TRUE(startAutoUsing(program, server, sim, tools));
    ASSERT_TRUE(program.waitForLog("Driver <-> Client mismatch", 20s)) << program.logText();
    EXPECT_TRUE(sim.waitRecords("CLOSED", 1, 5s));
    EXPECT_EQ(sim.countRecords("ATTACH"), 0);
    EXPECT_EQ(program.send("EXIT").status, 0);
    EXPECT_EQ(program.process().wait(20s), 0);
}
