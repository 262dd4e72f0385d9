// The service-mode program with the test server and the stand-in driver: auto-used devices are attached
// in the driver, their USB traffic flows through the program, and "EXIT" detaches them before the hub
// logout; a driver of the wrong version makes the use fail.
#include <gtest/gtest.h>

#include "driver/DriverProgramEnvironment.h"
#include "support/FakeTools.h"
#include "driver/SimProcess.h"
#include "support/ChildProcess.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

struct Program {
    Program(TestServerProcess& server, SimProcess& sim, FakeTools& tools) {
        config = dir.file("qvui.ini");
        log = dir.file("q.log");
        testsupport::writeFile(config, "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) +
                                           "\n[AutoShare]\nAll=1\n");
        env = driverProgramEnvironment(dir, sim, tools);
        started = process.start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, env);
    }
    int command(const std::string& text) {
        ChildProcess sender;
        return sender.run(testsupport::programPath("Quorvane"), {"-t", text}, env, 20s);
    }
    std::string logText() const { return testsupport::readFile(log); }

    testsupport::TempDir dir;
    std::string config, log;
    std::map<std::string, std::string> env;
    ChildProcess process;
    bool started = false;
};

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
    Program program(server, sim, tools);
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(sim.waitRecords("ATTACH", 2, 20s)) << program.logText();
    EXPECT_EQ(sim.countRecords("LOGIN version=2"), 1);
    EXPECT_TRUE(tools.callsOf("installer").empty());  // the loaded driver is current

    sim.command("request 4 13 8");
    sim.command("request 5 13 8");
    ASSERT_TRUE(sim.waitRecords("RX type=14 address=5 dataLen=8", 1, 5s));
    EXPECT_EQ(sim.countRecords("RX type=14 address=4 dataLen=8"), 1);
    EXPECT_TRUE(server.waitForLine("REQ type=13 address=5 "));
    EXPECT_TRUE(server.waitForLine("REQ type=13 address=6 "));

    EXPECT_EQ(program.command("EXIT"), 0);
    EXPECT_EQ(program.process.wait(20s), 0) << program.process.stderrText();
    EXPECT_EQ(detachAndLogoutOrder(sim), (std::vector<std::string>{"DETACH", "DETACH", "LOGOUT"}));
}

TEST(ProgramDriver, DriverOfAnotherVersionMakesTheUseFail) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--device-ext", "address=5,vid=1,pid=2"}));
    SimProcess sim({"--version", "1"});
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    Program program(server, sim, tools);
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return program.logText().find("Driver <-> Client mismatch") != std::string::npos; }, 20s))
        << program.logText();
    EXPECT_TRUE(sim.waitRecords("CLOSED", 1, 5s));
    EXPECT_EQ(sim.countRecords("ATTACH"), 0);
    EXPECT_EQ(program.command("EXIT"), 0);
    EXPECT_EQ(program.process.wait(20s), 0);
}
