// The service-mode program's reverse listeners, plain ("REVERSE") and TLS ("SSLREVERSE"): a test server that
// connects in becomes a connection labelled with its address until its login, over IPv4 and, with the IPv6
// preference, over ::1 on the dual-stack socket; switching the listener off frees its port; a port in use
// fails the set-up. Over TLS a server certificate from another CA is not offered, and a peer that connects
// and stays silent does not hold up the next server. Floods (the test peer qv-test-flood): idle connections
// beyond the per-address or overall limit are closed at once with a rate-limited log line, and a server
// gets in over TLS while a hundred connections are held half-open from one or ten other addresses; peers that
// connect and close, or that log in only to send frames that never decode, have their address held back. Each
// test runs in a private network namespace that has only a loopback interface, since the listeners take
// the wildcard address (other 127.x source addresses exist only there).
#include <gtest/gtest.h>

#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ServiceProgramTest.h"
#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "support/NamespacedNetwork.h"
#include "support/TestCertificates.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::waitFor;

namespace {

struct Listener {
    const char* name;
    const char* command;    // "REVERSE" or "SSLREVERSE"
    const char* portKey;    // under [General]
    const char* service;    // the log texts' service name
    bool tls;
};
void PrintTo(const Listener& l, std::ostream* out) { *out << l.name; }

// True when a passive lookup lists an IPv6 address, as the listener's own lookup does.
bool machineListsIpv6() {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_ADDRCONFIG | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(nullptr, "7573", &hints, &found) != 0) return false;
    bool any = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) any = any || entry->ai_family == AF_INET6;
    freeaddrinfo(found);
    return any;
}

// True when a listener can take 127.0.0.1:`port` now (connections that use the port do not count).
bool portIsFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

class ProgramReverse : public ServiceProgramTest, public ::testing::WithParamInterface<Listener> {
protected:
    // The listeners take the wildcard address: the program and its peers run in a network of their own.
    void SetUp() override {
        if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
        ASSERT_TRUE(certs.make()) << certs.failure();
    }

    void startProgram(int port, const std::vector<std::string>& extraArgs = {}) {
        service.writeConfig(std::string("[General]\n") + GetParam().portKey + "=" + std::to_string(port) +
                            "\nSSLCAFile=" + certs.ca() + "\n");
        ASSERT_TRUE(service.startServing(extraArgs)) << service.diagnostics();
    }
    bool logHas(const std::string& text, std::chrono::milliseconds timeout = 15s) {
        return service.waitForLog(text, timeout);
    }
    std::string command(const char* state) { return std::string(GetParam().command) + " " + state; }
    std::string listenerName() { return GetParam().service; }
    // A test server that connects out to `target` (with the server certificate `cert` over TLS).
    bool startReverseServer(TestServerProcess& server, const std::string& target, const std::string& serial,
                            const std::string& cert = "") {
        std::vector<std::string> args = {"--serial", serial, "--reverse", target};
        if (GetParam().tls) args.insert(args.end(), {"--tls-cert", cert.empty() ? certs.server() : cert});
        return server.start(args);
    }

    TestCertificates certs;
};

}  // namespace

TEST_P(ProgramReverse, AServerConnectingInBecomesAConnectionAndOffFreesThePort) {
    const int port = LoopbackSockets::closedPort();
    startProgram(port);
    ASSERT_EQ(sendCommand(command("ON")).status, 0);
    ASSERT_TRUE(logHas(listenerName() + " listening on port " + std::to_string(port))) << service.logText();

    TestServerProcess server;
    ASSERT_TRUE(startReverseServer(server, "127.0.0.1:" + std::to_string(port), "SNREV1"));
    ASSERT_TRUE(server.waitForLine("LOGIN", 15s)) << service.logText();
    EXPECT_TRUE(logHas("Connection 1: server 127.0.0.1 at 127.0.0.1:")) << service.logText();
    EXPECT_TRUE(waitFor([&] { return sendCommand("GET CLIENT STATE").err.find("SNREV1") != std::string::npos; }, 10s));
    if (GetParam().tls) {
        EXPECT_NE(sendCommand("GET CLIENT STATE").err.find("secure=\"true\""), std::string::npos);
    }

    ASSERT_EQ(sendCommand(command("OFF")).status, 0);
    EXPECT_TRUE(logHas(listenerName() + " stopped", 5s)) << service.logText();
    EXPECT_TRUE(waitFor([&] { return portIsFree(port); }, 2s));
    EXPECT_TRUE(server.indexOf("DISCONNECTED") == -1);  // switching the listener off keeps its connections
}

TEST_P(ProgramReverse, WithTheIpv6PreferenceOneSocketTakesIpv4AndIpv6Servers) {
    if (!machineListsIpv6()) GTEST_SKIP() << "no IPv6 address on this machine";
    const int port = LoopbackSockets::closedPort();
    startProgram(port, {"-p"});
    ASSERT_EQ(sendCommand(command("ON")).status, 0);
    ASSERT_TRUE(logHas(listenerName() + " listening on port " + std::to_string(port) + " (IPv6 dual-stack)")) << service.logText();

    TestServerProcess v6, v4;
    ASSERT_TRUE(startReverseServer(v6, "[::1]:" + std::to_string(port), "SNREV6"));
    ASSERT_TRUE(v6.waitForLine("LOGIN", 15s)) << service.logText();
    ASSERT_TRUE(startReverseServer(v4, "127.0.0.1:" + std::to_string(port), "SNREV4"));
    ASSERT_TRUE(v4.waitForLine("LOGIN", 15s)) << service.logText();
    // Both are connections of the program (a reverse connection's first line counts with the refusals, one
    // line a second, so the second server's may be only counted in the log).
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string state = sendCommand("GET CLIENT STATE").err;
            return state.find("SNREV6") != std::string::npos && state.find("SNREV4") != std::string::npos;
        },
        10s));
}

TEST_P(ProgramReverse, APortInUseFailsTheSetUp) {
    int port = 0;
    const int taken = LoopbackSockets::listenOn(&port);
    ASSERT_GE(taken, 0);
    startProgram(port);
    ASSERT_EQ(sendCommand(command("ON")).status, 0);
    EXPECT_TRUE(logHas("Failed to initialize the " + listenerName() + " due to an error")) << service.logText();
    ::close(taken);
}

INSTANTIATE_TEST_SUITE_P(Listeners, ProgramReverse,
                         ::testing::Values(Listener{"Plain", "REVERSE", "ReverseLookupPort", "ReverseLookupService", false},
                                           Listener{"Tls", "SSLREVERSE", "SSLReverseLookupPort",
                                                    "SSLReverseLookupService", true}),
                         [](const ::testing::TestParamInfo<Listener>& info) { return std::string(info.param.name); });

// ---- TLS only ---------------------------------------------------------------------------------------------

class ProgramTlsReverse : public ProgramReverse {};

TEST_P(ProgramTlsReverse, AServerFromAnotherCaIsNotOfferedAndASilentPeerHoldsUpNobody) {
    const int port = LoopbackSockets::closedPort();
    startProgram(port);
    ASSERT_EQ(sendCommand(command("ON")).status, 0);
    ASSERT_TRUE(logHas(listenerName() + " listening on port " + std::to_string(port))) << service.logText();

    TestServerProcess stranger;
    ASSERT_TRUE(startReverseServer(stranger, "127.0.0.1:" + std::to_string(port), "SNSTRANGE", certs.strangerServer()));
    EXPECT_TRUE(logHas("Reverse SSL Error -0x2700 during SSL handshake when connecting to 127.0.0.1:")) << service.logText();
    EXPECT_EQ(stranger.indexOf("LOGIN"), -1);
    EXPECT_EQ(service.logText().find("Connection 1:"), std::string::npos) << service.logText();

    // Peers that connect and say nothing keep arriving, one every 3 s, each holding a set-up open for 5 s: a
    // listener that ran set-ups one after the other would never reach the next server. They come from the
    // server's own address, so they stay below that address's share of the set-up slots (4) to leave the
    // server a slot; a flood beyond the share is the flood tests' case.
    std::atomic<bool> served{false};
    std::vector<int> silentPeers;
    std::thread arriving([&] {
        while (!served && silentPeers.size() < 40) {
            const int silent = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(uint16_t(port));
            if (connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) silentPeers.push_back(silent);
            else ::close(silent);
            std::this_thread::sleep_for(3s);
        }
    });
    // A silent peer's set-up ends by itself and is not offered; by then several are under way.
    const bool silentEnded = logHas("Reverse SSL Error -0x6800 during SSL handshake when connecting to 127.0.0.1:", 30s);
    TestServerProcess next;
    const bool started = silentEnded && startReverseServer(next, "127.0.0.1:" + std::to_string(port), "SNNEXT");
    const bool loggedIn = started && next.waitForLine("LOGIN", 30s);
    served = true;
    arriving.join();
    for (int silent : silentPeers) ::close(silent);
    EXPECT_TRUE(silentEnded) << service.logText();
    EXPECT_TRUE(loggedIn) << service.logText();
    EXPECT_TRUE(logHas("Connection 1: server 127.0.0.1 at 127.0.0.1:", 0ms)) << service.logText();
}

INSTANTIATE_TEST_SUITE_P(Listeners, ProgramTlsReverse,
                         ::testing::Values(Listener{"Tls", "SSLREVERSE", "SSLReverseLookupPort",
                                                    "SSLReverseLookupService", true}),
                         [](const ::testing::TestParamInfo<Listener>& info) { return std::string(info.param.name); });

// ---- floods -------------------------------------------------------------------------------------------------

namespace {

const Listener kPlain{"Plain", "REVERSE", "ReverseLookupPort", "ReverseLookupService", false};
const Listener kTls{"Tls", "SSLREVERSE", "SSLReverseLookupPort", "SSLReverseLookupService", true};

// Source addresses 127.0.0.<first> .. 127.0.0.<first + count - 1>, comma-separated.
std::string sourceAddresses(int first, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string("127.0.0.") + std::to_string(first + i);
    return list;
}

struct FloodCase {
    const char* name;
    const Listener* listener;
    int sources;          // 127.0.0.2 on
    int connections;
    int expectClosed;     // closed before a byte came (plain: beyond the limits); -1: not checked
    const char* refusal;  // a refusal line that must appear
    bool serverGetsIn;    // a server from 127.0.0.1 logs in while the flood is held
    const char* placeTaken = nullptr;  // the line of a place taken for the server
};
void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class ProgramReverseFlood : public ServiceProgramTest, public ::testing::WithParamInterface<FloodCase> {
protected:
    void SetUp() override {
        if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
        if (!GetParam().listener->tls) return;  // a plain flood needs no certificate
        ASSERT_TRUE(certs.makeServerChain()) << certs.failure();
    }
    TestCertificates certs;
};

}  // namespace

TEST_P(ProgramReverseFlood, ConnectionsBeyondTheLimitsAreClosedAndServersStillGetIn) {
    const FloodCase& c = GetParam();
    const int port = LoopbackSockets::closedPort();
    // Held connections stay until the test ends (no ping time-out frees a place while the flood is counted).
    const std::string trust = c.listener->tls ? "SSLCAFile=" + certs.ca() + "\n" : "";
    service.writeConfig(std::string("[General]\n") + c.listener->portKey + "=" + std::to_string(port) + "\n" + trust +
                        "[Transport]\nPingTimeout=600\n");
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    ASSERT_EQ(sendCommand(std::string(c.listener->command) + " ON").status, 0);
    ASSERT_TRUE(service.waitForLog(std::string(c.listener->service) + " listening on port " + std::to_string(port)))
        << service.logText();

    TestServerProcess flood;
    std::vector<std::string> argv = {testsupport::programPath("tools/qv-test-flood"), "--target",
                                     "127.0.0.1:" + std::to_string(port), "--from", sourceAddresses(2, c.sources),
                                     "--count", std::to_string(c.connections)};
    if (!c.listener->tls) argv.push_back("--no-reopen");  // plain: count what the first round got
    ASSERT_TRUE(flood.startProgram(argv, "HOLDING", 60s));
    if (*c.refusal) {
        ASSERT_TRUE(service.waitForLog(c.refusal, 20s)) << service.logText();
    }
    if (c.expectClosed >= 0) {
        ASSERT_TRUE(flood.waitForLine("SETTLED", 30s));
        EXPECT_GE(flood.indexOf("SETTLED data=" + std::to_string(c.connections - c.expectClosed) +
                                " closed=" + std::to_string(c.expectClosed)),
                  0)
            << flood.lines().back();
        // Refusals that come together share a line.
        int refusalLines = 0;
        std::istringstream lines(service.logText());
        for (std::string line; std::getline(lines, line);) refusalLines += line.find(" refused: ") != std::string::npos;
        if (c.expectClosed > 0) {
            EXPECT_LT(refusalLines, c.expectClosed) << service.logText();
        }
    }
    if (c.serverGetsIn) {
        TestServerProcess server;
        std::vector<std::string> args = {"--serial", "SNLEGIT", "--reverse", "127.0.0.1:" + std::to_string(port)};
        if (c.listener->tls) args.insert(args.end(), {"--tls-cert", certs.server()});
        ASSERT_TRUE(server.start(args));
        EXPECT_TRUE(server.waitForLine("LOGIN", 30s)) << service.logText();
        EXPECT_TRUE(waitFor([&] { return sendCommand("GET CLIENT STATE").err.find("SNLEGIT") != std::string::npos; }, 10s))
            << service.logText();
    }
    if (c.placeTaken) {
        EXPECT_TRUE(service.waitForLog(c.placeTaken, 10s)) << service.logText();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ProgramReverseFlood,
    ::testing::Values(
        FloodCase{"PlainBeyondOneAddressShare", &kPlain, 1, 40, 8,
                  "Reverse connection from 127.0.0.2 refused: 32 connections from that address are open", true},
        // Every place taken, evenly: no flood address can take another's place, but a server from an address
        // that holds none takes the oldest place of the busiest.
        FloodCase{"PlainBeyondAllConnections", &kPlain, 5, 150, 22, "refused: 128 connections are open", true},
        FloodCase{"PlainEveryPlaceFromFourAddresses", &kPlain, 4, 128, 0, "", true,
                  "Reverse connection from 127.0.0.2 closed for one from 127.0.0.1 (32 connections from 127.0.0.2)"},
        FloodCase{"TlsHalfOpenFromOneAddress", &kTls, 1, 100, -1,
                  "SSL reverse connection from 127.0.0.2 refused", true},
        FloodCase{"TlsHalfOpenFromTenAddresses", &kTls, 10, 100, -1, "SSL reverse connection from 127.0.0.", true}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// A peer that connects and closes without end, never logging in, costs the log one line a second (the start
// and the end of each of its connections count with the listener's refusals), and after a short burst its
// address is refused at once for a while, with no connection made for it; other addresses are not.
class ProgramReverseChurn : public ServiceProgramTest {
protected:
    void SetUp() override {
        if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
    }
    // Starts the program with its plain reverse listener on `port` and waits until it listens.
    void listenOn(int port) {
        service.writeConfig("[General]\nReverseLookupPort=" + std::to_string(port) + "\n");
        ASSERT_TRUE(service.startServing()) << service.diagnostics();
        ASSERT_EQ(sendCommand("REVERSE ON").status, 0);
        ASSERT_TRUE(service.waitForLog("ReverseLookupService listening on port " + std::to_string(port)))
            << service.logText();
    }
    // A connection from `source`; -1 when it failed.
    static int connectFrom(const char* source, int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(uint16_t(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return fd;
        ::close(fd);
        return -1;
    }
    // True when the program's login came on `fd` (it made a connection), false when it closed the socket first.
    static bool loginCame(int fd) {
        unsigned char login[8];
        return recv(fd, login, sizeof login, MSG_WAITALL) == ssize_t(sizeof login);
    }
};

TEST_F(ProgramReverseChurn, APeerThatConnectsAndClosesCostsOneLogLineASecondAndIsThenHeldBack) {
    const int port = LoopbackSockets::closedPort();
    ASSERT_NO_FATAL_FAILURE(listenOn(port));
    const auto connectionLines = [&] {
        long count = 0;
        std::istringstream text(service.logText());
        for (std::string line; std::getline(text, line);) count += line.find(":Connection ") != std::string::npos;
        return count;
    };
    const auto start = std::chrono::steady_clock::now();
    int served = 0, refused = 0;
    for (int i = 0; i < 200 && refused < 20; ++i) {
        const int fd = connectFrom("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        (loginCame(fd) ? served : refused)++;
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A burst got connections (ends are noticed a little after the peer's close, so a few more than five).
    EXPECT_GE(served, 5);
    EXPECT_LT(served, 100);
    EXPECT_EQ(refused, 20) << "served " << served;
    EXPECT_TRUE(service.waitForLog("Reverse connection from 127.0.0.1 refused for ", 5s)) << service.logText();
    // Two lines a connection before (its start, its end); now one line a second at most.
    EXPECT_LE(connectionLines(), long(seconds) + 2) << service.logText();
    // Another address is not held back.
    const int other = connectFrom("127.0.0.2", port);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(loginCame(other)) << service.logText();
    ::close(other);
}

// Peers that log in and then send frames that can never decode (an LZ4 body that never gives a message header),
// coming back at once: each such link ends, and their address is then refused at once although they logged
// in; a server from another address still gets in meanwhile.
TEST_F(ProgramReverseChurn, PeersThatLogInAndBreakTheirStreamAreHeldBackAndOthersStillGetIn) {
    const int port = LoopbackSockets::closedPort();
    ASSERT_NO_FATAL_FAILURE(listenOn(port));
    TestServerProcess flood;
    ASSERT_TRUE(flood.startProgram({testsupport::programPath("tools/qv-test-flood"), "--target",
                                    "127.0.0.1:" + std::to_string(port), "--from", "127.0.0.2", "--count", "4",
                                    "--send", "never"},
                                   "HOLDING", 60s));
    EXPECT_TRUE(service.waitForLog("Data stream corruption", 20s)) << service.logText();
    EXPECT_TRUE(service.waitForLog("Reverse connection from 127.0.0.2 refused for ", 20s)) << service.logText();
    const int other = connectFrom("127.0.0.1", port);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(loginCame(other)) << service.logText();
    ::close(other);
}
