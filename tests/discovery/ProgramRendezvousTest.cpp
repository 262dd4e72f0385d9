// The service-mode program reaching a server by rendezvous address, with the test rendezvous service and
// the test server's rendezvous mode, all inside a private network namespace (the client registers from
// 127.0.0.2 or 127.0.0.3, the server from 127.0.0.3, the service listens on 127.0.0.1).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <regex>
#include <thread>

#include "foundation/Base58.h"
#include "link/TlsSession.h"
#include "support/ChildProcess.h"
#include "support/NamespacedNetwork.h"
#include "support/ServiceProgram.h"
#include "support/TestCertificates.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::ServiceProgram;
using testsupport::TempDir;

namespace {

std::string base58Of(uint8_t first, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(first + i);
    return Base58::encode(bytes.data(), bytes.size());
}

const std::string kServerId = base58Of(0x31, 16);
const std::string kServerPin = base58Of(0x51, 4);
const std::string kServerAddress = kServerId + "-" + kServerPin;
const std::string kSerial = "RDVSERIAL01";
const std::string kUndecodable = "1111111111111111110O-2222";  // '0' and 'O' are not base58 digits

// One namespace with a rendezvous service, a rendezvous-mode server and the client program.
class Rig {
public:
    explicit Rig(bool extraAddresses = true) : net(extraAddresses) {}
    ~Rig() {
        if (client.process().running()) {
            client.process().signal(SIGKILL);
            client.process().wait(5s);
        }
        if (driver.running()) {
            driver.signal(SIGKILL);
            driver.wait(5s);
        }
        server.stop();
        service.stop();
    }

    bool startService(const std::string& mode = "normal") {
        return service.startProgram(net.wrap({testsupport::programPath("tools/qv-test-rendezvous"), "--address",
                                              "127.0.0.1", "--port", "0", "--mode", mode}),
                                    "LISTENING ");
    }

    bool startServer(const std::string& punch, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {testsupport::programPath("tools/qv-test-server"),
                                         "--serial", kSerial,
                                         "--device", "1234:5678:9:Vendor:Gadget",
                                         "--rendezvous", "127.0.0.1:" + std::to_string(service.port()),
                                         "--rendezvous-id", kServerId, "--rendezvous-pin", kServerPin,
                                         "--rendezvous-address", "127.0.0.3", "--rendezvous-punch", punch};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return server.startProgram(net.wrap(argv), "REGISTERED status=1", 40s);
    }

    // Writes the configuration (rendezvous host and port of the service, `extra` lines appended) and
    // starts the client inside the namespace.
    bool startClient(const std::string& extraTransport = "", const std::string& hubs = "") {
        client.writeConfig(general + "[Transport]\nNexlumeHostname=127.0.0.1\nNexlumePort=" +
                           std::to_string(service.port()) + "\n" + extraTransport + "[Settings]\nManualHubs=" + hubs +
                           "\n");
        return restartClient();
    }
    bool restartClient() {
        std::vector<std::string> wrapper = net.wrap({});
        wrapper.front() = "/usr/sbin/ip";
        return client.start({}, wrapper);
    }

    // Runs "-t <command>" (from outside the namespace: the command interface is files under /tmp).
    std::string command(const std::string& text, int* status = nullptr) {
        const ServiceProgram::Sent sent = client.send(text);
        if (status) *status = sent.status;
        return sent.out + sent.err;
    }

    // The stand-in driver on a socket of its own (the client reaches it through QV_DRIVER_SOCKET).
    bool startDriver() {
        testsupport::writeFile(dir.file("drv.script"), "sleep 600000\n");
        client.environment()["QV_DRIVER_SOCKET"] = dir.file("drv.sock");
        return driver.start(testsupport::programPath("tools/qvhcd-sim"),
                            {"--socket", dir.file("drv.sock"), "--record", dir.file("drv.rec"), "--script",
                             dir.file("drv.script")}) &&
               testsupport::waitFor([&] { return driver.stdoutText().find("READY") != std::string::npos; }, 10s);
    }

    std::string logText() const { return client.logText(); }
    bool logHas(const std::string& text, std::chrono::milliseconds limit) { return client.waitForLog(text, limit); }
    std::string configValue(const std::string& key) {
        std::smatch match;
        const std::string text = testsupport::readFile(client.config());
        return std::regex_search(text, match, std::regex(key + "=([^\n]*)")) ? match[1].str() : std::string();
    }

    NamespacedNetwork net;
    TempDir dir;
    ServiceProgram client{dir};  // the program, inside the namespace
    std::string general;         // lines of the configuration's [General] group, with its header
    TestServerProcess service, server;
    ChildProcess driver;
};

#define SKIP_WITHOUT_NAMESPACE(rig)                                              \
    do {                                                                         \
        if (!(rig).net.error().empty()) GTEST_SKIP() << (rig).net.error();       \
    } while (0)

}  // namespace

TEST(ProgramRendezvous, ServerReachedByAddressLogsIn) {
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    ASSERT_TRUE(rig.startServer("answer"));
    ASSERT_TRUE(rig.startClient());
    ASSERT_TRUE(testsupport::waitFor([&] { return !rig.configValue("NexlumePin").empty(); }, 40s)) << rig.logText();
    const std::string ownId = rig.configValue("NexlumeId"), ownPin = rig.configValue("NexlumePin");
    EXPECT_GE(ownId.size(), 16u);
    EXPECT_LE(ownId.size(), 22u);
    EXPECT_GE(ownPin.size(), 4u);
    EXPECT_LE(ownPin.size(), 6u);
    EXPECT_NE(ownPin, "1111");

    EXPECT_EQ(rig.command("MANUAL HUB ADD," + kServerAddress), "OK\n");
    ASSERT_TRUE(rig.server.waitForLine("LOGIN", 40s)) << rig.logText();
    const int registered = rig.service.indexOf("mode=0");
    ASSERT_GE(registered, 0);
    const std::string registerLine = rig.service.lines()[size_t(registered)];
    EXPECT_NE(registerLine.find(" id=" + ownId + " pin=" + ownPin + " "), std::string::npos) << registerLine;
    EXPECT_EQ(registerLine.find(" port=0 "), std::string::npos) << registerLine;
    // The client offers a key from each of its addresses other than 127.0.0.1 and registers from the one
    // whose offer is answered first: under load either may win, but one address serves the whole exchange.
    std::smatch from;
    ASSERT_TRUE(std::regex_search(registerLine, from, std::regex(" address=(127\\.0\\.0\\.[23])\\b"))) << registerLine;
    const std::string clientAddress = from[1];
    EXPECT_TRUE(rig.service.waitForLine("KEY_OFFER from=" + clientAddress + ":", 1s));
    const int request = rig.service.indexOf("PEER_REQUEST from=" + clientAddress + ":");
    ASSERT_GE(request, 0);
    EXPECT_NE(rig.service.lines()[size_t(request)].find(" id=" + kServerId + " pin=" + kServerPin), std::string::npos);
    EXPECT_TRUE(rig.server.waitForLine("PATH handOver=1", 1s));  // the client opened the link
    // The server reads each link packet as one frame: the login and the first ping came one per packet.
    EXPECT_EQ(rig.server.indexOf("PACKET REFUSED"), -1);

    EXPECT_TRUE(testsupport::waitFor([&] { return rig.command("LIST").find("--> Gadget") != std::string::npos; }, 5s))
        << rig.command("LIST");
    const std::string info = rig.command("SERVER INFO,Test Hub");
    EXPECT_NE(info.find("SERIAL NUMBER: " + kSerial), std::string::npos) << info;
    EXPECT_NE(info.find("NEXLUME: " + kServerAddress), std::string::npos) << info;
    EXPECT_NE(rig.command("GET CLIENT STATE").find("secure=\"false\""), std::string::npos);

    // Linked and attempts done: the exit does not wait for the rendezvous threads.
    int status = -1;
    rig.command("EXIT", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.client.process().wait(20s), 0) << rig.client.process().stderrText();  // a bound against hangs, not a speed check
    EXPECT_TRUE(rig.server.waitForLine("DISCONNECTED", 3s));
    // Worker-thread log lines reach the file when the main loop flushes them; at the latest at the exit.
    EXPECT_NE(rig.logText().find("is not encrypted: set a Certificate Authority File"), std::string::npos)
        << rig.logText();
}

TEST(ProgramRendezvous, AUseReachesTheServerOverTheLink) {
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startDriver()) << rig.driver.stderrText();
    ASSERT_TRUE(rig.startService());
    ASSERT_TRUE(rig.startServer("answer"));
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    ASSERT_TRUE(rig.server.waitForLine("LOGIN", 40s)) << rig.logText();
    std::string list;
    ASSERT_TRUE(testsupport::waitFor([&] { return (list = rig.command("LIST")).find("--> Gadget") != std::string::npos; }, 10s))
        << list;
    // The device's address is in brackets after its name: "--> Gadget (testhub.local.9)".
    std::smatch match;
    ASSERT_TRUE(std::regex_search(list, match, std::regex("--> Gadget \\(([^)]+)\\)"))) << list;
    // The answer to USE waits for the stand-in driver, which here only sleeps: what counts is that the bind
    // request crosses the link and the server's answer comes back to attach the device.
    const size_t received = rig.server.lines().size();
    rig.command("USE," + match[1].str());
    EXPECT_TRUE(rig.server.waitForLine("RX type=25", 20s, received)) << rig.logText();  // the bind request
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(rig.dir.file("drv.rec")).find("ATTACH") != std::string::npos; }, 20s));
    EXPECT_EQ(rig.server.indexOf("PACKET REFUSED"), -1);
}

// ---- TLS inside the peer link -----------------------------------------------------------------------------

TEST(ProgramRendezvous, WithACaFileTheLinkRunsTlsAndShowsTheServerCertificate) {
    TestCertificates certs;
    ASSERT_TRUE(certs.makeServerChain()) << certs.failure();
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    ASSERT_TRUE(rig.startServer("answer", {"--tls-cert", certs.server()}));
    rig.general = "[General]\nSSLCAFile=" + certs.ca() + "\n";
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    ASSERT_TRUE(rig.server.waitForLine("LOGIN", 40s)) << rig.logText();
    EXPECT_GE(rig.server.indexOf("TLS_OK"), 0);
    EXPECT_EQ(rig.server.indexOf("PACKET REFUSED"), -1);  // one TLS record per link packet
    EXPECT_TRUE(testsupport::waitFor([&] { return rig.command("LIST").find("--> Gadget") != std::string::npos; }, 10s));
    EXPECT_NE(rig.command("GET CLIENT STATE").find("secure=\"true\""), std::string::npos);
    const std::string peer = rig.command("GET_SSL_PEER_INFO_STRING,1");
    EXPECT_NE(peer.find("Test Hub Server"), std::string::npos) << peer;
    EXPECT_NE(peer.find("Quorvane Test CA"), std::string::npos) << peer;
    int status = -1;
    rig.command("EXIT", &status);
    EXPECT_EQ(rig.client.process().wait(20s), 0) << rig.client.process().stderrText();
    EXPECT_TRUE(rig.server.waitForLine("DISCONNECTED", 5s));
    EXPECT_EQ(rig.logText().find("is not encrypted"), std::string::npos);
}

TEST(ProgramRendezvous, AServerCertificateFromAnotherCaIsRefused) {
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.failure();
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    ASSERT_TRUE(rig.startServer("answer", {"--tls-cert", certs.strangerServer()}));
    rig.general = "[General]\nSSLCAFile=" + certs.ca() + "\n";
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    EXPECT_TRUE(rig.server.waitForLine("TLS_FAILED", 40s)) << rig.logText();
    int status = -1;
    rig.command("EXIT", &status);
    rig.client.process().wait(20s);
    EXPECT_NE(rig.logText().find("Nexlume SSL Error -0x"), std::string::npos) << rig.logText();
    EXPECT_NE(rig.logText().find("during SSL handshake when connecting, "), std::string::npos);
    EXPECT_EQ(rig.server.indexOf("LOGIN"), -1);
}

TEST(ProgramRendezvous, ATricklingServerCannotKeepTheHandshakeGoingPastItsDeadline) {
    TestCertificates certs;
    ASSERT_TRUE(certs.makeServerChain()) << certs.failure();
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    // One byte of the server's handshake every 200 ms, each in a link packet of its own.
    ASSERT_TRUE(rig.startServer("answer", {"--tls-cert", certs.server(), "--tls-trickle-ms", "200"}));
    rig.general = "[General]\nSSLCAFile=" + certs.ca() + "\n";
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    ASSERT_TRUE(rig.server.waitForLine("TLS_TRICKLING", 40s)) << rig.logText();
    EXPECT_TRUE(rig.logHas("Nexlume SSL Error -0x6800 during SSL handshake when connecting, ",
                           std::chrono::duration_cast<std::chrono::milliseconds>(TlsSession::handshakeLimit + 10s)))
        << rig.logText();
    EXPECT_EQ(rig.server.indexOf("LOGIN"), -1);
    int status = -1;
    rig.command("EXIT", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.client.process().wait(20s), 0) << rig.client.process().stderrText();  // a bound against hangs
}

struct HandOverCase {
    const char* name;
    const char* punch;
    const char* serverPath;  // what the server reports; the client does the opposite
};
static void PrintTo(const HandOverCase& c, std::ostream* out) { *out << c.name; }

class ProgramRendezvousHandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(ProgramRendezvousHandOver, OneSideOpensTheOtherWaits) {
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    ASSERT_TRUE(rig.startServer(GetParam().punch));
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    ASSERT_TRUE(rig.server.waitForLine("LOGIN", 40s)) << rig.logText();
    EXPECT_GE(rig.server.indexOf(GetParam().serverPath), 0);
    EXPECT_EQ(rig.server.countLines("PATH "), 1);
}

INSTANTIATE_TEST_SUITE_P(WhoOpens, ProgramRendezvousHandOver,
                         ::testing::Values(HandOverCase{"ServerAnswersClientOpens", "answer", "PATH handOver=1"},
                                           HandOverCase{"ServerPunchesFirstClientWaits", "punch", "PATH handOver=0"},
                                           HandOverCase{"BothPunchClientWaits", "both", "PATH handOver=0"}),
                         [](const ::testing::TestParamInfo<HandOverCase>& info) { return info.param.name; });

TEST(ProgramRendezvous, LinkNeverOpenedTimesOutAndIsTriedAgain) {
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    ASSERT_TRUE(rig.startServer("punch", {"--rendezvous-link-never"}));
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    ASSERT_TRUE(rig.server.waitForLine("LINK NEVER", 40s)) << rig.logText();
    const auto punched = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.logHas("(Client Mode) Connection to Nexlume peer " + kServerId + " timed out", 10s))
        << rig.logText();
    const auto timedOut = std::chrono::steady_clock::now();
    // The wait starts before the server's line reaches the test, so the time seen here is the link's 3 s wait
    // less that delay: well above nothing proves the client waited.
    EXPECT_GT(timedOut - punched, 1s);
    EXPECT_LT(timedOut - punched, 10s);
    const size_t offers = size_t(rig.service.countLines("PEER_REQUEST"));
    ASSERT_TRUE(rig.service.waitForLine("PEER_REQUEST", 30s, rig.service.lines().size())) << rig.logText();
    EXPECT_EQ(size_t(rig.service.countLines("PEER_REQUEST")), offers + 1);
}

struct WrongPinCase {
    const char* name;
    const char* mode;
    bool removed;
};
static void PrintTo(const WrongPinCase& c, std::ostream* out) { *out << c.name; }

class ProgramRendezvousWrongPin : public ::testing::TestWithParam<WrongPinCase> {};

TEST_P(ProgramRendezvousWrongPin, OnlyTheAttemptsOwnAddressIsRemoved) {
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService(GetParam().mode));
    ASSERT_TRUE(rig.startServer("answer"));
    // The first entry is a rendezvous address whose id does not decode: skipped on every pass, kept.
    ASSERT_TRUE(rig.startClient("", kUndecodable + "," + kServerAddress));
    ASSERT_TRUE(rig.service.waitForLine("WRONG_PIN", 40s)) << rig.logText();
    if (GetParam().removed) {
        EXPECT_TRUE(testsupport::waitFor([&] { return rig.configValue("ManualHubs") == kUndecodable; }, 5s))
            << rig.configValue("ManualHubs");
        rig.command("EXIT");
        EXPECT_EQ(rig.client.process().wait(10s), 0);
        EXPECT_TRUE(rig.logHas(kServerAddress + " is no longer a valid Nexlume address, removing...", 1s))
            << rig.logText();
        EXPECT_NE(rig.logText().find("Nexlume failed to decode '" + kUndecodable.substr(0, 20) + "'"), std::string::npos);
    } else {
        // The attempt ends with its registration; the next pass asks again, so the address is still there.
        ASSERT_TRUE(rig.service.waitForLine("WRONG_PIN", 40s, size_t(rig.service.indexOf("WRONG_PIN") + 1)));
        EXPECT_EQ(rig.logText().find("is no longer a valid Nexlume address"), std::string::npos);
        EXPECT_EQ(rig.configValue("ManualHubs"), kUndecodable + "," + kServerAddress);
    }
}

INSTANTIATE_TEST_SUITE_P(WrongPins, ProgramRendezvousWrongPin,
                         ::testing::Values(WrongPinCase{"NamingTheRequestedAddress", "wrong-pin", true},
                                           WrongPinCase{"NamingAnotherId", "wrong-pin-other", false}),
                         [](const ::testing::TestParamInfo<WrongPinCase>& info) { return info.param.name; });

TEST(ProgramRendezvous, SilentServiceGetsAKeyOfferAboutEveryNineSeconds) {
    Rig rig;
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService("silent"));
    ASSERT_TRUE(rig.startClient("", kServerAddress));
    // Each pass offers a key from every interface address in turn (127.0.0.2 first); count the first ones.
    const std::string offer = "KEY_OFFER from=127.0.0.2:";
    ASSERT_TRUE(rig.service.waitForLine(offer, 40s)) << rig.logText();
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.service.waitForLine(offer, 15s, size_t(rig.service.indexOf(offer) + 1)));
    const auto gap = std::chrono::steady_clock::now() - first;
    EXPECT_GT(gap, 7s);
    EXPECT_LT(gap, 15s);
}

struct NothingSentCase {
    const char* name;
    bool extraAddresses;
    const char* host;
    const char* marker;  // a log line that shows the client got past the point of sending
};
static void PrintTo(const NothingSentCase& c, std::ostream* out) { *out << c.name; }

class ProgramRendezvousNothingSent : public ::testing::TestWithParam<NothingSentCase> {};

TEST_P(ProgramRendezvousNothingSent, NoDatagramLeaves) {
    Rig rig(GetParam().extraAddresses);
    SKIP_WITHOUT_NAMESPACE(rig);
    ASSERT_TRUE(rig.startService());
    testsupport::writeFile(rig.client.config(), std::string("[Transport]\nNexlumeHostname=") + GetParam().host +
                                           "\nNexlumePort=" + std::to_string(rig.service.port()) +
                                           "\n[Settings]\nManualHubs=" + kServerAddress + "\n");
    ASSERT_TRUE(rig.restartClient());
    ASSERT_TRUE(rig.logHas(GetParam().marker, 40s)) << rig.logText();
    EXPECT_EQ(rig.service.countLines("KEY_OFFER"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    MissingSettings, ProgramRendezvousNothingSent,
    ::testing::Values(NothingSentCase{"EmptyHost", true, "", "no rendezvous service host is set"},
                      NothingSentCase{"OnlyTheFirstLoopbackAddress", false, "127.0.0.1", "no IPv4 interface address"}),
    [](const ::testing::TestParamInfo<NothingSentCase>& info) { return info.param.name; });

TEST(ProgramRendezvous, IdentityIsKeptAcrossRestartsAndAnUndecodableOneReplaced) {
    TempDir dir;
    ServiceProgram program(dir);
    const std::string& config = program.config();
    auto value = [&](const std::string& key) {
        std::smatch match;
        const std::string text = testsupport::readFile(config);
        return std::regex_search(text, match, std::regex(key + "=([^\n]*)")) ? match[1].str() : std::string();
    };
    int runs = 0;
    auto started = [&] {  // the rendezvous service logs this once per start, after the command interface is up
        const std::string text = program.logText();
        int count = 0;
        for (size_t at = 0; (at = text.find("no rendezvous service host is set", at)) != std::string::npos; ++at)
            ++count;
        return count == runs;
    };
    auto runOnce = [&] {
        ++runs;
        EXPECT_TRUE(program.start());
        EXPECT_TRUE(testsupport::waitFor(started, 40s));
        const ServiceProgram::Sent exit = program.send("EXIT");
        EXPECT_EQ(program.process().wait(10s), 0) << exit.out << exit.err << program.logText();
    };
    testsupport::writeFile(config, "[General]\nLanguage=EN-US\n");
    runOnce();
    const std::string id = value("NexlumeId"), pin = value("NexlumePin");
    runOnce();
    EXPECT_EQ(value("NexlumeId"), id);
    EXPECT_EQ(value("NexlumePin"), pin);

    std::string text = testsupport::readFile(config);
    text.replace(text.find("NexlumeId=" + id), 10 + id.size(), "NexlumeId=0OIl");
    testsupport::writeFile(config, text);
    runOnce();
    EXPECT_NE(program.logText().find("Cannot decode your nexlumeId, regenerating..."), std::string::npos);
    EXPECT_NE(value("NexlumeId"), "0OIl");
    EXPECT_NE(value("NexlumeId"), id);
    EXPECT_GE(value("NexlumeId").size(), 16u);
    EXPECT_EQ(value("NexlumePin"), pin);
}
