// Using devices end to end: the service-mode program with the test USB server and the stand-in driver,
// driven by "Quorvane -t" commands. "USE" attaches a device in the driver and "STOP USING" detaches it;
// USB requests of the driver reach the server with the server's device address (retyped for older
// servers) and the answers come back with the local address; a SuperSpeed device is refused; a closed
// server connection detaches its devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include <tinyxml2.h>

#include "core/UsageHost.h"
#include "support/ProgramEnvironment.h"
#include "support/FakeTools.h"
#include "foundation/DeviceEvent.h"
#include "support/SimProcess.h"
#include "support/ChildProcess.h"
#include "support/ServiceProgram.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

constexpr const char* kDevice = "testhub.local.9";  // the test server's host name and the device address
constexpr uint32_t kAddress = 9;
constexpr const char* kLocal = "address=4 ";         // the first local address the bridge hands out

struct Sent {
    int status;
    std::string output;
};

// The program in service mode with its own endpoints, configuration, log and PATH of fake tools.
class UsingProgram {
public:
    UsingProgram(const TestServerProcess& server, const SimProcess& sim, const FakeTools& tools,
                 const std::string& extraConfig = "") {
        service_.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n" + extraConfig);
        service_.environment() = testsupport::ProgramEnvironment(dir_).withTools(tools).withDriver(sim).values();
        started_ = service_.start();
    }
    ~UsingProgram() {
        if (!service_.process().running()) return;
        EXPECT_EQ(service_.stop(), 0) << service_.diagnostics();
    }

    bool started() const { return started_; }
    Sent send(const std::string& command) {
        const testsupport::ServiceProgram::Sent sent = service_.send(command);
        return {sent.status, sent.out + sent.err};
    }
    // The device of `address` in the client's state report ("GET CLIENT STATE"); nullopt when absent.
    std::optional<DeviceEvent> deviceState(uint32_t address) {
        tinyxml2::XMLDocument document;
        if (document.Parse(send("GET CLIENT STATE").output.c_str()) != tinyxml2::XML_SUCCESS) return std::nullopt;
        for (auto* server = document.RootElement() ? document.RootElement()->FirstChildElement("server") : nullptr;
             server; server = server->NextSiblingElement("server"))
            for (auto* device = server->FirstChildElement("device"); device; device = device->NextSiblingElement("device"))
                if (DeviceEvent record = DeviceEvent::fromXML(device); record.address == address) return record;
        return std::nullopt;
    }
    // Waits until the device is reported, used by this client or not as `used` says.
    bool waitDevice(uint32_t address, bool used, std::chrono::milliseconds timeout = 15s) {
        return testsupport::waitFor(
            [&] {
                const std::optional<DeviceEvent> device = deviceState(address);
                return device && UsageHost::usedByThisClient(*device) == used;
            },
            timeout);
    }
    std::string logText() const { return service_.logText(); }
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
        return service_.waitForLog(text, timeout);
    }

private:
    testsupport::TempDir dir_;
    testsupport::ServiceProgram service_{dir_};
    bool started_ = false;
};

// One test's peers: the test server with `serverArgs`, the stand-in driver and a current loaded driver.
struct Peers {
    explicit Peers(std::vector<std::string> serverArgs) {
        serverStarted = server.start(serverArgs);
        tools.setLoadedVersion("2.0.3");
    }
    TestServerProcess server;
    SimProcess sim;
    FakeTools tools;
    bool serverStarted = false;
};

// Types of the messages of one direction, in order: the server's "REQ type=.. address=.." lines, or the
// driver's "RX type=.. address=.." records, for one address; `skip` lists types to leave out.
std::vector<int> typesFor(const std::vector<std::string>& lines, const std::string& prefix, const std::string& address,
                          const std::vector<int>& skip) {
    std::vector<int> types;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) != 0 || line.find(" " + address) == std::string::npos) continue;
        const int type = std::atoi(line.c_str() + prefix.size());
        if (std::find(skip.begin(), skip.end(), type) == skip.end()) types.push_back(type);
    }
    return types;
}

// Starts the program with the peers and uses the device "Stick" at server address 9.
void useStick(Peers& peers, UsingProgram& program) {
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitDevice(kAddress, false)) << program.logText();
    const Sent used = program.send(std::string("USE,") + kDevice);
    ASSERT_EQ(used.status, 0) << used.output << program.logText();
    ASSERT_TRUE(peers.sim.waitRecords("ATTACH local=4 ", 1, 10s)) << program.logText();
}

}  // namespace

TEST(ProgramUse, UseAttachesInTheDriverAndStopUsingDetaches) {
    Peers peers({"--push-records", "--print-requests", "--device-ext", "address=9,vid=1,pid=2,product=Stick"});
    ASSERT_TRUE(peers.serverStarted);
    UsingProgram program(peers.server, peers.sim, peers.tools);
    useStick(peers, program);
    EXPECT_EQ(peers.sim.countRecords("RX type=39 address=4 dataLen=32"), 1);  // the bind answer, local address
    EXPECT_EQ(peers.sim.countRecords("ATTACH local=4 speed=2"), 1);
    EXPECT_TRUE(program.waitDevice(kAddress, true)) << program.send("GET CLIENT STATE").output;

    const Sent stopped = program.send(std::string("STOP USING,") + kDevice);
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_TRUE(peers.server.waitForLine("REQ type=35 address=9 "));
    EXPECT_TRUE(peers.sim.waitRecords("DETACH local=4", 1, 10s)) << program.logText();
    EXPECT_TRUE(program.waitDevice(kAddress, false)) << program.send("GET CLIENT STATE").output;

    // The freed local address serves the device again when it is used once more.
    EXPECT_EQ(program.send(std::string("USE,") + kDevice).status, 0);
    EXPECT_TRUE(peers.sim.waitRecords("ATTACH local=4 ", 2, 10s)) << program.logText();
    EXPECT_EQ(typesFor(peers.server.lines(), "REQ type=", "address=9 ", {}), (std::vector<int>{25, 35, 25}));
}

// USB traffic per server version: which type the server receives for each driver request, and which
// answer type the driver gets back (0: the test server does not answer that type).
struct Hop {
    int driverType, serverType, answerType;
};
struct TrafficCase {
    const char* name;
    const char* serverVersion;
    std::vector<Hop> hops;
};
void PrintTo(const TrafficCase& c, std::ostream* out) { *out << c.name; }

class ProgramUseTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(ProgramUseTraffic, RequestsReachTheServerAndAnswersComeBackToTheDriver) {
    const TrafficCase& c = GetParam();
    Peers peers({"--push-records", "--print-requests", "--server-version", c.serverVersion, "--device-ext",
                 "address=9,vid=1,pid=2,product=Stick"});
    ASSERT_TRUE(peers.serverStarted);
    UsingProgram program(peers.server, peers.sim, peers.tools);
    useStick(peers, program);

    std::vector<int> serverTypes, answerTypes;
    for (const Hop& hop : c.hops) {
        peers.sim.command("request 4 " + std::to_string(hop.driverType) + " 8");
        const std::string seen = "REQ type=" + std::to_string(hop.serverType) + " address=9 ";
        ASSERT_TRUE(peers.server.waitForLine(seen)) << "driver type " << hop.driverType << "\n" << program.logText();
        serverTypes.push_back(hop.serverType);
        if (hop.answerType == 0) continue;
        answerTypes.push_back(hop.answerType);
        ASSERT_TRUE(peers.sim.waitRecords("RX type=" + std::to_string(hop.answerType) + " " + kLocal, 1, 5s))
            << "answer to driver type " << hop.driverType;
    }
    // Exactly these requests and answers, in order, each with its side's device address.
    EXPECT_EQ(typesFor(peers.server.lines(), "REQ type=", "address=9 ", {25}), serverTypes);
    EXPECT_EQ(typesFor(peers.sim.records(), "RX type=", kLocal, {39}), answerTypes);
    EXPECT_EQ(typesFor(peers.sim.records(), "RX type=", "address=9 ", {}), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    ServerVersions, ProgramUseTraffic,
    ::testing::Values(
        TrafficCase{"Current", "6.2.1", {{13, 13, 14}, {18, 18, 19}, {50, 50, 27}, {51, 51, 23}, {36, 77, 0}}},
        TrafficCase{"Version3_7_9", "3.7.9", {{36, 36, 0}, {51, 51, 23}}},
        TrafficCase{"Version1_8_2", "1.8.2", {{50, 50, 27}, {51, 22, 23}}},
        TrafficCase{"Version1_8_1", "1.8.1", {{50, 26, 27}, {51, 22, 23}, {13, 13, 14}}}),
    [](const ::testing::TestParamInfo<TrafficCase>& info) { return std::string(info.param.name); });

TEST(ProgramUse, SuperSpeedDeviceIsRefusedAndStopped) {
    Peers peers({"--push-records", "--print-requests", "--device-ext", "address=9,vid=1,pid=2,product=FastDisk,speed=3"});
    ASSERT_TRUE(peers.serverStarted);
    UsingProgram program(peers.server, peers.sim, peers.tools);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitDevice(kAddress, false)) << program.logText();
    program.send(std::string("USE,") + kDevice);  // the server binds it; the bridge refuses it afterwards

    EXPECT_TRUE(peers.server.waitForLine("REQ type=35 address=9 ", 10s)) << program.logText();
    EXPECT_TRUE(program.waitLog("\"FastDisk\" is a USB 3.0 device, plug it into a USB 2.0 hub or port before using."))
        << program.logText();
    EXPECT_NE(program.logText().find("\"FastDisk\" is a USB 3.0 device, plug it into a USB 2.0 hub or port\n"),
              std::string::npos);
    EXPECT_TRUE(program.waitDevice(kAddress, false)) << program.send("GET CLIENT STATE").output;
    EXPECT_EQ(typesFor(peers.server.lines(), "REQ type=", "address=9 ", {}), (std::vector<int>{25, 35}));
    EXPECT_EQ(peers.sim.countRecords("RX type=39"), 0);
    EXPECT_EQ(peers.sim.countRecords("ATTACH"), 0);
}

// Every way a server connection closes detaches that server's devices in the driver.
namespace {
// How the link to the server ends, seen from the program.
struct LinkEndCase {
    const char* name;
    std::function<void(Peers&, UsingProgram&)> close;
};
void PrintTo(const LinkEndCase& c, std::ostream* out) { *out << c.name; }

class ProgramUseLinkEnd : public ::testing::TestWithParam<LinkEndCase> {};
}  // namespace

TEST_P(ProgramUseLinkEnd, ClosedServerConnectionDetachesItsDevices) {
    Peers peers({"--push-records", "--device-ext", "address=9,vid=1,pid=2,product=Stick", "--device-ext",
                 "address=12,vid=1,pid=3,product=Disk"});
    ASSERT_TRUE(peers.serverStarted);
    // A server that goes away is noticed by its silence: a short ping time-out keeps the test fast.
    UsingProgram program(peers.server, peers.sim, peers.tools, "[Transport]\nPingInterval=1\nPingTimeout=2\n");
    useStick(peers, program);
    ASSERT_EQ(program.send("USE,testhub.local.12").status, 0);
    ASSERT_TRUE(peers.sim.waitRecords("ATTACH local=5 ", 1, 10s)) << program.logText();
    GetParam().close(peers, program);
    EXPECT_TRUE(peers.sim.waitRecords("DETACH local=4", 1, 10s)) << program.logText();
    EXPECT_TRUE(peers.sim.waitRecords("DETACH local=5", 1, 10s)) << program.logText();
    EXPECT_TRUE(testsupport::waitFor([&] { return !program.deviceState(kAddress); }, 10s))
        << program.send("GET CLIENT STATE").output;
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ProgramUseLinkEnd,
    ::testing::Values(LinkEndCase{"TheTestServerEnds", [](Peers& p, UsingProgram&) { p.server.stop(); }},
                      LinkEndCase{"TheManualHubIsRemoved",
                                  [](Peers& p, UsingProgram& program) {
                                      EXPECT_EQ(program.send("MANUAL HUB REMOVE,127.0.0.1:" +
                                                             std::to_string(p.server.port()))
                                                    .status,
                                                0);
                                  }}),
    [](const ::testing::TestParamInfo<LinkEndCase>& info) { return std::string(info.param.name); });
