// The service-mode program with the test server and the stand-in driver: auto-used devices are attached
// in the driver, their USB traffic flows through the program, and "EXIT" detaches them before the hub
// logout; a driver of the wrong version makes the use fail.
#include <gtest/gtest.h>

#include "support/UsbServiceRun.h"

using namespace std::chrono_literals;

namespace {

// The test server with `serverArgs` in the manual list and every device auto-used, on the stand-in driver
// (`driverArgs`); the service not started yet.
testsupport::UsbServiceRun::Setup autoUsing(const std::vector<std::string>& serverArgs,
                                            const std::vector<std::string>& driverArgs = {}) {
    return {{serverArgs}, "[AutoShare]\nAll=1\n", driverArgs};
}

std::vector<std::string> detachAndLogoutOrder(const SimProcess& sim) {
    std::vector<std::string> order;
    for (const std::string& line : sim.records())
        if (line.rfind("DETACH", 0) == 0 || line == "LOGOUT") order.push_back(line.substr(0, 6));
    return order;
}

}  // namespace

TEST(ProgramDriver, UsedDevicesCarryTrafficAndExitDetachesThemBeforeTheHubLogout) {
    testsupport::UsbServiceRun run(autoUsing(
        {"--print-requests", "--device-ext", "address=5,vid=1,pid=2", "--device-ext", "address=6,vid=1,pid=3"}));
    ASSERT_TRUE(run.ready()) << run.failure();
    SimProcess& sim = run.driver();
    testsupport::ServiceProgram& program = run.service();
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(sim.waitRecords("ATTACH", 2, 20s)) << program.logText();
    EXPECT_EQ(sim.countRecords("LOGIN version=2"), 1);
    EXPECT_TRUE(run.tools().callsOf("installer").empty());  // the loaded driver is current

    sim.command("request 4 13 8");
    sim.command("request 5 13 8");
    ASSERT_TRUE(sim.waitRecords("RX type=14 address=5 dataLen=8", 1, 5s));
    EXPECT_EQ(sim.countRecords("RX type=14 address=4 dataLen=8"), 1);
    EXPECT_TRUE(run.server().waitForLine("REQ type=13 address=5 "));
    EXPECT_TRUE(run.server().waitForLine("REQ type=13 address=6 "));

    EXPECT_EQ(program.send("EXIT").status, 0);
    EXPECT_EQ(program.process().wait(20s), 0) << program.process().stderrText();
    EXPECT_EQ(detachAndLogoutOrder(sim), (std::vector<std::string>{"DETACH", "DETACH", "LOGOUT"}));
}

TEST(ProgramDriver, DriverOfAnotherVersionMakesTheUseFail) {
    testsupport::UsbServiceRun run(autoUsing({"--device-ext", "address=5,vid=1,pid=2"}, {"--version", "1"}));
    ASSERT_TRUE(run.ready()) << run.failure();
    SimProcess& sim = run.driver();
    testsupport::ServiceProgram& program = run.service();
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLog("Driver <-> Client mismatch", 20s)) << program.logText();
    EXPECT_TRUE(sim.waitRecords("CLOSED", 1, 5s));
    EXPECT_EQ(sim.countRecords("ATTACH"), 0);
    EXPECT_EQ(program.send("EXIT").status, 0);
    EXPECT_EQ(program.process().wait(20s), 0);
}
