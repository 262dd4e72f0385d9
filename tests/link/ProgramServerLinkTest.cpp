// The service-mode program's link to a server from its manual list, seen at the server: the login is the
// first message and a ping the second; a server of another protocol version stays connected on its first
// link, with one error line, while the lookup refreshes go by; a killed server leaves the list at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/ServiceProgramTest.h"
#include "support/TestServerProcess.h"
#include "support/TextCount.h"

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

using Match = TestServerProcess::Match;

class ProgramServerLink : public ServiceProgramTest {
protected:
    // Starts the program with `ports` in its manual list and a lookup refresh every second.
    void startProgram(const std::vector<int>& ports) {
        std::string hubs;
        for (int port : ports) hubs += (hubs.empty() ? "" : ",") + ("127.0.0.1:" + std::to_string(port));
        service.writeConfig("[General]\nAutoRefreshLookupPeriod=1\n[Settings]\nManualHubs=" + hubs + "\n");
        ASSERT_TRUE(service.start());
    }
};

}  // namespace

TEST_F(ProgramServerLink, TheServerReceivesTheLoginFirstAndThenAPing) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--serial", "QVSERIAL0001", "--device", "1234:5678:7:Maker:Stick"}));
    startProgram({server.port()});
    ASSERT_TRUE(server.waitForLine("RX type=10 ", 30s)) << service.logText();
    std::vector<std::string> received;
    for (const std::string& line : server.lines())
        if (line.rfind("RX type=", 0) == 0) received.push_back(line);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].rfind("RX type=0 ", 0), 0u) << received[0];   // the login
    EXPECT_EQ(received[1].rfind("RX type=10 ", 0), 0u) << received[1];  // the first ping, before any request
}

TEST_F(ProgramServerLink, AServerOfAnotherProtocolVersionKeepsItsOneLinkWithOneErrorLine) {
    TestServerProcess otherVersion, marker;
    ASSERT_TRUE(otherVersion.start({"--serial", "QVSERIAL0007", "--protocol", "7"}));
    // The marker server drops each link after the login, so the lookup connects it again at each refresh:
    // its links count the refreshes that went by.
    ASSERT_TRUE(marker.start({"--serial", "QVSERIAL0008", "--close-after", "1"}));
    startProgram({otherVersion.port(), marker.port()});
    const std::string errorLine = "Protocol version 7 is not handled";
    ASSERT_TRUE(service.waitForLog(errorLine, 30s)) << service.diagnostics();
    const int markerLinksAtLogin = marker.countLines("CONNECTED", Match::startsWith);
    ASSERT_TRUE(waitFor([&] { return marker.countLines("CONNECTED", Match::startsWith) >= markerLinksAtLogin + 3; }, 120s))
        << service.logText();

    EXPECT_EQ(otherVersion.countLines("CONNECTED", Match::startsWith), 1) << service.logText();
    EXPECT_EQ(otherVersion.countLines("DISCONNECTED", Match::startsWith), 0) << service.logText();
    EXPECT_EQ(testsupport::countOf(service.logText(), errorLine), 1u) << service.logText();
    // The link is alive: the server keeps receiving pings over it.
    const size_t seen = otherVersion.lines().size();
    EXPECT_TRUE(otherVersion.waitForLine("RX type=10 ", 30s, seen));
}

// A server that dies takes its devices out of the list as soon as its link ends: the ping settings are long
// (a check every 255 s, a time-out of 600 s), so only the close at the end of the link can explain it.
TEST_F(ProgramServerLink, AKilledServersDevicesLeaveTheListWithoutAPingTimeOut) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--serial", "QVSERIAL0009", "--device", "1234:5678:7:Maker:Stick"}));
    service.writeConfig("[Transport]\nPingInterval=255\nPingTimeout=600\n[Settings]\nManualHubs=127.0.0.1:" +
                        std::to_string(server.port()) + "\n");
    ASSERT_TRUE(service.start());
    auto listed = [&] { return sendCommand("LIST").err.find("Stick") != std::string::npos; };  // "-t" answers on stderr
    ASSERT_TRUE(waitFor(listed, 30s)) << service.logText();
    server.stop();  // SIGKILL: the kernel ends the link for the dead server
    EXPECT_TRUE(waitFor([&] { return !listed(); }, 30s)) << sendCommand("LIST").err;
    EXPECT_TRUE(service.waitForLog("remotely disconnected", 5s)) << service.logText();
    EXPECT_EQ(service.logText().find("Server ping timeout"), std::string::npos) << service.logText();
}
