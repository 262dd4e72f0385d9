// A Connection against the test USB server on loopback: login, keep-alive, latency, time-out, close.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <ctime>
#include <atomic>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/utils.h>

#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/EventBus.h"
#include "foundation/ClientId.h"
#include "link/Connection.h"
#include "link/DataPathLoop.h"
#include "link/FrameReader.h"
#include "link/FrameWriter.h"
#include "link/LinkKeepAlive.h"
#include "support/LoopbackSockets.h"
#include "link/MessageBuilder.h"
#include "link/MessageFields.h"
#include "link/ProtocolHandler.h"
#include "link/ProtocolTestDoubles.h"
#include "link/SharedFrameBudget.h"
#include "link/TCPTransport.h"
#include "support/ChildProcess.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"
#include "link/DriverSinkSlot.h"

using namespace std::chrono_literals;

namespace {
// A shim over the system's recv(): while `refusing`, a receive on `refusedFd` fails with ENOBUFS, as when the
// system runs out of buffers; every other receive goes through.
std::atomic<int> refusedFd{-1};
std::atomic<bool> refusing{false};
std::atomic<int> refusals{0};
}  // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    using Recv = ssize_t (*)(int, void*, size_t, int);
    static const Recv system = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "recv"));
    if (refusing.load() && fd == refusedFd.load()) {
        ++refusals;
        errno = ENOBUFS;
        return -1;
    }
    return system(fd, buffer, length, flags);
}


namespace {
// Records the connection states and latency events of one connection id from the bus.
class BusRecorder : public wxEvtHandler {
public:
    explicit BusRecorder(uint16_t id) : id_(id) {
        testsupport::ensureApp();
        Bus::bind<EVT_CONNECTION_STATE_CHANGE>(this, &BusRecorder::onState);
        Bus::bind<EVT_CONNECTION_LATENCY_STATISTIC>(this, &BusRecorder::onLatency);
    }
    ~BusRecorder() override {
        Bus::unbind<EVT_CONNECTION_STATE_CHANGE>(this, &BusRecorder::onState);
        Bus::unbind<EVT_CONNECTION_LATENCY_STATISTIC>(this, &BusRecorder::onLatency);
    }
    std::vector<int> states() const {
        std::vector<int> out;
        for (const ConnectionEvent& e : events) out.push_back(e.state);
        return out;
    }
    bool sawState(int state) const {
        for (const ConnectionEvent& e : events)
            if (e.state == state) return true;
        return false;
    }
    const ConnectionEvent* last(int state) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->state == state) return &*it;
        return nullptr;
    }
    bool waitForState(int state, std::chrono::milliseconds timeout = 5s) {
        return testsupport::pumpUntil([&] { return sawState(state); }, timeout);
    }

    std::vector<ConnectionEvent> events;
    std::vector<ConnectionLatencyStatisticPayload> latencies;

private:
    void onState(wxThreadEvent& event) {
        event.Skip();
        auto record = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
        if (record && record->connectionId == id_) events.push_back(*record);
    }
    void onLatency(wxThreadEvent& event) {
        event.Skip();
        auto record = Bus::payloadOf<EVT_CONNECTION_LATENCY_STATISTIC>(event);
        if (record && record->connectionId == id_) latencies.push_back(*record);
    }
    uint16_t id_;
};

struct Fixture {
    explicit Fixture(uint16_t id) : id(id), recorder(id) {}
    std::unique_ptr<Connection> connectTo(int port, const wxString& host = "127.0.0.1") {
        return std::make_unique<Connection>(std::make_unique<TCPTransport>(-1, &app, host, port, false), &app,
                                            "discovered-serial", id, Connection::Shared{&driver});
    }

    uint16_t id;
    FakeApplication app;
    DriverSinkSlot driver;
    BusRecorder recorder;
    LogCapture log;
};

int connectRaw(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads frames from `fd` until `count` messages arrived (or 5 s without a byte passed); their types in order.
std::vector<int> receiveMessageTypes(int fd, size_t count) {
    std::vector<int> types;
    std::vector<unsigned char> bytes;
    FrameReader reader;
    while (types.size() < count) {
        size_t consumed = 0;
        FrameStatus status = FrameStatus::NeedMore;
        MessagePtr message(reader.parseFrame(bytes.data(), bytes.size(), &consumed, &status));
        if (message) {
            types.push_back(message->type);
            bytes.erase(bytes.begin(), bytes.begin() + long(consumed));
            continue;
        }
        pollfd readable{fd, POLLIN, 0};
        if (status != FrameStatus::NeedMore || ::poll(&readable, 1, 5000) != 1) break;
        unsigned char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return types;
}
}  // namespace

TEST(ConnectionTest, LogsInPingsAnswersClientPingsAndReportsLatency) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--client-ping-ms", "300"}));
    Fixture f(101);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CONNECTED | Connection::CONNECTION_LOGGED_IN));
    EXPECT_EQ(f.recorder.states(), (std::vector<int>{4, 1, 3}));

    // The first two messages on the link: the login (0, 33 + 128 bytes), then a ping (10).
    ASSERT_TRUE(server.waitForLine("RX type=10 size=33"));
    int login = server.indexOf("RX type=0 size=161");
    ASSERT_GE(login, 0);
    EXPECT_EQ(server.indexOf("RX type="), login);
    // The ping is queued with the login: nothing (such as the protocol handler's device-list request, 9)
    // comes between them.
    std::vector<std::string> received;
    for (const std::string& line : server.lines())
        if (line.find("RX type=") != std::string::npos) received.push_back(line);
    ASSERT_GE(received.size(), 2u);
    EXPECT_NE(received[1].find("RX type=10 size=33"), std::string::npos) << received[1];
    std::string expectedLogin = "LOGIN clientId=" + std::string(ClientId::calcClientId().Left(63).utf8_str()) +
                                " host=" + std::string(wxGetHostName().Left(63).utf8_str());
    EXPECT_GE(server.indexOf(expectedLogin), 0) << expectedLogin;

    const ConnectionEvent* in = f.recorder.last(3);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->serverName, "Test Hub");
    EXPECT_EQ(in->serverSerial, "TESTSERIAL-0001");
    EXPECT_EQ(in->serverMajor, 6);
    EXPECT_EQ(in->serverMinor, 2);
    EXPECT_EQ(in->serverRevision, 1);
    EXPECT_EQ(in->uuid[0], 0xA0);
    EXPECT_EQ(in->uuid[15], 0xAF);
    EXPECT_EQ(in->hostname, "testhub.local");
    EXPECT_EQ(in->interfaceName, "lo");
    EXPECT_TRUE(in->remoteAdmin);
    EXPECT_TRUE(connection->isUasSupported());
    EXPECT_EQ(in->host, "127.0.0.1");
    EXPECT_EQ(in->port, server.port());
    EXPECT_LE(std::abs(in->connectedTime - int64_t(std::time(nullptr))), 5);
    EXPECT_NE(connection->getProtocolHandler(), nullptr);
    EXPECT_TRUE(connection->isSameHostnamePort("TESTHUB.local", server.port()));
    EXPECT_TRUE(connection->isSameHostnamePort("127.0.0.1", server.port()));

    // A server ping is answered with type 15 carrying the client's clock.
    ASSERT_TRUE(server.waitForLine("PING_ACK time="));
    long pingTime = std::atol(server.lines()[size_t(server.indexOf("PING_ACK time="))].substr(14).c_str());
    EXPECT_LE(std::labs(pingTime - long(std::time(nullptr))), 5);

    // The ping acknowledgement gives a latency event named after the server.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !f.recorder.latencies.empty(); }, 5s));
    EXPECT_EQ(f.recorder.latencies[0].connectionName, "Test Hub");
    EXPECT_GE(f.recorder.latencies[0].latency, 0.0f);
    EXPECT_LT(f.recorder.latencies[0].latency, 3000.0f);

    connection->requestClose();
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
    EXPECT_TRUE(server.waitForLine("DISCONNECTED"));
    EXPECT_FALSE(f.recorder.last(8)->error);
}

TEST(ConnectionTest, AcceptedSocketPublishesConnectedWithoutConnecting) {
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    Fixture f(102);
    int fd = connectRaw(server.port());
    ASSERT_GE(fd, 0);
    auto connection =
        std::make_unique<Connection>(std::make_unique<TCPTransport>(fd, &f.app, "127.0.0.1", server.port(), false),
                                     &f.app, "s", f.id, Connection::Shared{&f.driver});
    ASSERT_TRUE(f.recorder.waitForState(3));
    EXPECT_EQ(f.recorder.states(), (std::vector<int>{1, 3}));
    // USB requests travel framed both ways, compressed above the limit: the server echoes type 13 as 14.
    for (uint32_t dataLen : {100u, 351u, 352u, 20000u}) {
        connection->tx(Message::allocate(MSG_CTRL_TRANSFER, dataLen));
        ASSERT_TRUE(server.waitForLine("RX type=13 size=" + std::to_string(33 + dataLen)));
    }
    ProtocolHandler* handler = connection->getProtocolHandler();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return handler->receivedCount(MSG_CTRL_TRANSFER_ACK) == 4; }, 5s));
    connection.reset();  // deleting an open connection closes it first
    EXPECT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
}

TEST(ConnectionTest, UnsupportedProtocolVersionIsOneErrorLineAndTheLinkStaysUp) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--protocol", "7"}));
    Fixture f(103);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(3));  // logged in, without a protocol handler
    EXPECT_EQ(connection->getProtocolHandler(), nullptr);
    // The pings go on over the same link (two of them prove it lives on past the login).
    auto pings = [&] {
        int n = 0;
        for (const std::string& line : server.lines()) n += line.find("RX type=10 ") != std::string::npos;
        return n;
    };
    const int pingsBefore = pings();
    ASSERT_TRUE(testsupport::waitFor([&] { return pings() >= pingsBefore + 2; }, 15s));
    EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
    EXPECT_FALSE(f.recorder.last(3)->error);
    EXPECT_EQ(f.log.count("Protocol version 7 is not handled. You need to upgrade your client AND server."), 1);
    connection->requestClose();
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
}

TEST(ConnectionTest, LoginAnswerShorterThanItsFixedPartIsRefused) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--ack-len", "100"}));
    Fixture f(104);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
    EXPECT_FALSE(f.recorder.sawState(3));
    EXPECT_TRUE(f.log.contains("Data stream corruption, login answer of 100 bytes"));
}

TEST(ConnectionTest, MinimalLoginAnswerLeavesOptionalFieldsAlone) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--ack-len", "187"}));
    Fixture f(105);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(3));
    const ConnectionEvent* in = f.recorder.last(3);
    EXPECT_EQ(in->serverName, "Test Hub");
    EXPECT_EQ(in->serverMajor, 6);
    EXPECT_FALSE(in->remoteAdmin);
    EXPECT_EQ(in->hostname, "");
    EXPECT_EQ(in->interfaceName, "");
    EXPECT_FALSE(connection->isUasSupported());
}

TEST(ConnectionTest, ConnectToAClosedPortFailsAndClosesAfterThreeSeconds) {
    Fixture f(106);
    int port = LoopbackSockets::closedPort();
    auto start = std::chrono::steady_clock::now();
    auto connection = f.connectTo(port);
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED, 6s));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 2900ms);
    EXPECT_EQ(f.recorder.states(), (std::vector<int>{4, 8}));
    EXPECT_TRUE(f.recorder.last(8)->error);
    EXPECT_TRUE(f.log.contains(wxString::Format("Could not connect to 127.0.0.1:%d", port)));
}

TEST(ConnectionTest, ServerThatClosesItsSocketIsNoticed) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--close-after", "2"}));
    Fixture f(107);
    auto connection = f.connectTo(server.port());
    EXPECT_TRUE(f.log.waitFor("Connection 107 remotely disconnected gracefully (rx)"));
    connection->requestClose();
    EXPECT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
}

// A link that ends under the connection (the server closes it, resets it, or breaks the frame format)
// closes the connection at once, by the ping time-out's close request; the ping settings are long, so
// only that immediate close can explain the closed state. The server ends the link once it has the login and
// the first ping, after which the client sends nothing: the receive side alone meets the end of the link
// (a send into a reset link would be the first to report it, on the transmit side).
struct LinkEndCase {
    const char* name;
    void (*end)(int* serverSide);  // what the server does to its end of the link (-1 once it closed it)
    const char* logLine;          // the receive side's last line ("%d" stands for the connection id)
};
static void PrintTo(const LinkEndCase& c, std::ostream* out) { *out << c.name; }

class ConnectionLinkEnd : public ::testing::TestWithParam<LinkEndCase> {};

TEST_P(ConnectionLinkEnd, ClosesTheConnectionAtOnce) {
    Fixture f(115);
    f.app.set("/Transport/PingInterval", 255L);
    f.app.set("/Transport/PingTimeout", 600L);
    int client = -1, server = -1;
    ASSERT_TRUE(LoopbackSockets::connectedPair(&client, &server));
    auto connection = std::make_unique<Connection>(std::make_unique<TCPTransport>(client, &f.app, "127.0.0.1", 1, false),
                                                   &f.app, "s", f.id, Connection::Shared{&f.driver});
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CONNECTED));
    ASSERT_EQ(receiveMessageTypes(server, 2), (std::vector<int>{MSG_SERVER_LOGIN, MSG_SERVER_PING}));
    GetParam().end(&server);
    EXPECT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED, 20s));
    wxString logLine(GetParam().logLine);
    logLine.Replace("%d", wxString::Format("%d", int(f.id)));
    EXPECT_TRUE(f.log.contains(logLine)) << logLine;
    EXPECT_FALSE(f.log.contains("Server ping timeout"));
    if (server >= 0) ::close(server);
}

INSTANTIATE_TEST_SUITE_P(
    LinkEnds, ConnectionLinkEnd,
    ::testing::Values(
        LinkEndCase{"ServerClosesItsEnd", [](int* fd) { ::shutdown(*fd, SHUT_WR); },
                    "Connection %d remotely disconnected gracefully (rx)"},
        LinkEndCase{"ServerResetsTheLink",
                    [](int* fd) {
                        linger abort{1, 0};
                        setsockopt(*fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                        ::close(*fd);
                        *fd = -1;
                    },
                    "Connection %d remotely disconnected abruptly (rx)"},
        LinkEndCase{"ServerSendsACorruptFrame",
                    [](int* fd) {
                        const unsigned char prefix[8] = {0xFF, 0xFF, 0xFF, 0xFF, 40, 0, 0, 0};
                        LoopbackSockets::writeAll(*fd, prefix, sizeof prefix);
                    },
                    "Data stream corruption, compressedSize=4294967295, uncompressedSize=40"}),
    [](const ::testing::TestParamInfo<LinkEndCase>& info) { return std::string(info.param.name); });

TEST(ConnectionTest, SilentServerIsClosedTenToThirteenSecondsAfterItsLastMessage) {
    TestServerProcess server;
    // Answers the login and the first ping, then nothing: the client's first messages are the login, the
    // first ping and the protocol handler's device-list request, the last two in either order.
    ASSERT_TRUE(server.start({"--silent-after", "4"}));
    Fixture f(108);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !f.recorder.latencies.empty(); }, 5s));
    auto lastMessage = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.log.waitFor("Server ping timeout, shutting down connection 108...", 15s));
    auto silence = std::chrono::steady_clock::now() - lastMessage;
    EXPECT_GE(silence, 9800ms);
    EXPECT_LE(silence, 13500ms);
    EXPECT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
}

// A server that sends ping answers nobody asked for (among other bare-header frames) gets one latency sample
// per ping the client sent, not one main-thread event per answer.
TEST(ConnectionTest, PingAnswersNobodyAskedForGiveNoLatencySamples) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--flood-small-frames", "501"}));  // 100 ping answers; the last frame has type 200
    Fixture f(113);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(server.waitForLine("FLOODED small-frames=501", 10s));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            ProtocolHandler* handler = connection->getProtocolHandler();
            return handler && handler->receivedCount(200) == 101;
        },
        10s));
    // The samples come from the receive side before it hands on the last frame: all are delivered now.
    ASSERT_TRUE(testsupport::pumpPastQueued());
    int pings = 0;
    for (const std::string& line : server.lines()) pings += line.find("RX type=10 ") != std::string::npos;
    EXPECT_GE(f.recorder.latencies.size(), 1u) << "the answer to the login's ping";
    EXPECT_LE(f.recorder.latencies.size(), size_t(pings));
}

// The ping timing in force: a period is paused as whole seconds counted in 8 bits, so one over 255 is read as
// 255 and one below 1 as 1; the time-out, stored or not, must be above the period (the link is checked once a
// period, right after the server's answer to the last ping), else it is the period + 10 s.
TEST(ConnectionTest, ThePingTimeOutInForceIsAboveThePeriod) {
    struct Case {
        const char* name;
        const char* period;   // stored, or null
        const char* timeout;  // stored, or null
        int interval, timeoutRead;
    };
    const Case cases[] = {
        {"Defaults", nullptr, nullptr, 3, 10},
        {"ALongPeriodAndTheDefaultTimeOut", "15", nullptr, 15, 25},
        {"APeriodJustBelowTheDefaultTimeOut", "9", nullptr, 9, 10},
        {"APeriodAtTheDefaultTimeOut", "10", nullptr, 10, 20},
        {"ALongTimeOutKept", nullptr, "100000", 3, 100000},
        {"ATimeOutAtThePeriod", "20", "20", 20, 30},
        {"ATimeOutJustAbove", "20", "21", 20, 21},
        {"ANegativeTimeOut", nullptr, "-5", 3, 13},
        {"APeriodBeyondItsByte", "256", nullptr, 255, 265},
        {"APeriodOfZero", "0", nullptr, 1, 10},
        {"ATimeOutBeyondAnInt", nullptr, "99999999999", 3, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication app;
        if (c.period) app.set("/Transport/PingInterval", c.period);
        if (c.timeout) app.set("/Transport/PingTimeout", c.timeout);
        const LinkKeepAlive::Timing timing = LinkKeepAlive::configured(&app);
        EXPECT_EQ(timing.interval, c.interval);
        EXPECT_EQ(timing.timeout, c.timeoutRead);
    }
}

// A ping period longer than the default time-out (10 s) with no time-out stored: the check a period after the
// login finds the server's answer to the last ping older than 10 s, and the link stays up. The second ping
// goes out only after that check.
TEST(ConnectionTest, ALongPingPeriodWithTheDefaultTimeOutKeepsTheLink) {
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    Fixture f(109);
    f.app.set("/Transport/PingInterval", 11L);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(3));
    ASSERT_TRUE(server.waitForLine("RX type=10 ", 5s));
    const int first = server.indexOf("RX type=10 ");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.waitForLine("RX type=10 ", 0ms, size_t(first) + 1); }, 20s))
        << "no second ping";
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_FALSE(f.log.contains("Server ping timeout"));
    EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
}

// What a server receives of the login (161 bytes, mostly zeros) and of a ping (33 zero bytes) for each
// compression threshold: a message larger than the threshold, compared as unsigned numbers, goes as LZ4, so
// a negative threshold compresses nothing and 0 or 1 every message that shrinks.
TEST(ConnectionTest, TheServerReceivesCompressedWhatIsOverTheThreshold) {
    struct Case {
        const char* name;
        const char* limit;  // stored, or null for the default (384)
        bool loginCompressed, pingCompressed;
    };
    const Case cases[] = {
        {"Default", nullptr, false, false}, {"MinusOne", "-1", false, false}, {"Zero", "0", true, true},
        {"One", "1", true, true},           {"BelowTheLogin", "160", true, false},
        {"AtTheLogin", "161", false, false},
    };
    uint16_t id = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServerProcess server;
        ASSERT_TRUE(server.start());
        Fixture f(id++);
        if (c.limit) f.app.set("/Transport/CompressionLimit", c.limit);
        auto connection = f.connectTo(server.port());
        ASSERT_TRUE(server.waitForLine("RX type=10 ", 10s));
        const std::vector<std::string> lines = server.lines();
        const std::string login = lines[size_t(server.indexOf("RX type=0 "))];
        const std::string ping = lines[size_t(server.indexOf("RX type=10 "))];
        EXPECT_EQ(login.find("RX type=0 size=161"), 0u) << login;
        EXPECT_EQ(ping.find("RX type=10 size=33"), 0u) << ping;
        EXPECT_EQ(login.find(" lz4=") != std::string::npos, c.loginCompressed) << login;
        EXPECT_EQ(ping.find(" lz4=") != std::string::npos, c.pingCompressed) << ping;
        EXPECT_EQ(server.indexOf("BAD_FRAME"), -1);
    }
}

// The protocol handler is made on the receive thread when the login is answered, so with the main thread
// away (the bus is not pumped here) its first request, the device list (9), still reaches the server. A
// connection deleted around that moment (as the answer may be read, or once the handler has sent) closes
// without the main thread and frees the handler; the sanitizer build reports anything left at exit.
TEST(ConnectionTest, TheHandlerIsMadeWithoutTheMainThreadAndACloseAroundItFreesEverything) {
    struct Case {
        const char* name;
        const char* closeAfter;  // the server's line after which the connection is deleted
    };
    const Case cases[] = {{"AfterThePing", "RX type=10 "}, {"AfterTheDeviceListRequest", "RX type=9 "}};
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            TestServerProcess server;
            ASSERT_TRUE(server.start());
            Fixture f(110);
            auto connection = f.connectTo(server.port());
            ASSERT_TRUE(server.waitForLine(c.closeAfter, 10s));
            connection.reset();
            testsupport::pumpPending();
            EXPECT_TRUE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
        }
    }
}

TEST(ConnectionTest, RepeatedCloseRequestsCloseOnce) {
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    Fixture f(111);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(3));
    connection->requestClose();
    connection->requestClose();
    connection->requestClose();
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED));
    EXPECT_FALSE(connection->tx(MessageBuilder::generateServerPingMsg()));  // transmit side has ended
    connection.reset();  // its threads are joined: every state it posted is queued now
    ASSERT_TRUE(testsupport::pumpPastQueued());
    int closed = 0;
    for (int state : f.recorder.states()) closed += state == Connection::CONNECTION_CLOSED;
    EXPECT_EQ(closed, 1);
}

// A server that stops reading: USB data handed to the link waits for room (the sender is slowed, nothing is
// dropped or logged as dropped), the ping time-out closes the link, and the waiting sender is released.
TEST(ConnectionTest, AServerThatStopsReadingHoldsItsSenderUntilThePingTimeOutReleasesIt) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--stop-reading-after", "3"}));  // the login, the first ping, the device-list request
    Fixture f(112);
    f.app.set("/Transport/PingInterval", 1L);
    f.app.set("/Transport/PingTimeout", 4L);
    f.app.set("/Transport/CompressionLimit", 2147483647L);  // no body is that long: bytes go on the wire as they are
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CONNECTED | Connection::CONNECTION_LOGGED_IN));
    ASSERT_TRUE(server.waitForLine("STOPPED_READING"));

    // 8 KiB requests, far more than the socket buffers and the transmit queue hold.
    constexpr int requests = 4000;
    std::atomic<int> taken{0};
    std::atomic<bool> refused{false}, finished{false};
    std::thread sender([&] {
        for (int i = 0; i < requests && !refused; ++i) {
            MessagePtr request = Message::allocate(MSG_DRIVER_REQUEST_18, 8192);
            request->address = 5;
            // As the bridge's hold hands data on: the wait for room ends only with room or the link's end.
            switch (connection->trySendData(std::move(request), std::chrono::hours(1))) {
                case Connection::DataSend::Taken: ++taken; break;
                case Connection::DataSend::NoRoom: break;  // still ours: freed
                case Connection::DataSend::Ended: refused = true; break;
            }
        }
        finished = true;
    });
    // 32 MB cannot all be taken while nothing is read: the sender is held, and only the close ends it.
    // The ping time-out closes the link and releases the sender.
    ASSERT_TRUE(f.log.waitFor("Server ping timeout, shutting down connection 112...", 30s));
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED, 30s));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.load(); }, 30s));
    sender.join();
    EXPECT_TRUE(refused.load());
    EXPECT_LT(taken.load(), requests);
    for (const wxString& record : f.log.records()) EXPECT_EQ(record.Find("dropped"), wxNOT_FOUND) << record;
}

namespace {
// The server's end of a link in these tests: it reads what the client sends and writes frames.
struct ServerEnd {
    explicit ServerEnd(int fd) : fd(fd) {}
    ~ServerEnd() {
        if (fd >= 0) ::close(fd);
    }
    // Frames `message` (compressed above `compressionLimit`) and sends it; frees the message.
    bool send(MessagePtr message, uint32_t compressionLimit = 384) {
        std::vector<unsigned char> frame;
        uint32_t length = 0;
        return writer.encode(message.get(), compressionLimit, &frame, &length) && LoopbackSockets::writeAll(fd, frame.data(), length);
    }
    // Frames `message` raw and sends all of it but its last `withheld` bytes, which it returns.
    std::vector<unsigned char> sendAllBut(MessagePtr message, size_t withheld) {
        std::vector<unsigned char> frame;
        uint32_t length = 0;
        if (!writer.encode(message.get(), UINT32_MAX, &frame, &length) || length < withheld ||
            !LoopbackSockets::writeAll(fd, frame.data(), length - withheld))
            return {};
        return std::vector<unsigned char>(frame.begin() + (length - withheld), frame.begin() + length);
    }
    // A login answer of protocol 8 with every field (724 data bytes).
    bool answerLogin() {
        MessagePtr ack = Message::allocate(MSG_SERVER_LOGIN_ACK, 724);
        unsigned char* data = Message::data(ack);
        data[0] = 8;
        std::memcpy(data + 1, "Loop Hub", 8);
        std::memcpy(data + 129, "LOOP-1", 6);
        data[184] = 6, data[185] = 2, data[186] = 1;
        return send(std::move(ack));
    }
    int fd;
    FrameWriter writer;
};

// A connection on a data-path loop (or, without one, on its own receive thread) whose server end is in the
// test's hands; its frames share `frames` (the program's budget when none is given).
struct LoopLink {
    LoopLink(Fixture& f, DataPathLoop* loop, SharedFrameBudget* frames = nullptr,
             const LinkKeepAlive::Timing* keepAlive = nullptr) {
        int client = -1, server = -1;
        EXPECT_TRUE(LoopbackSockets::connectedPair(&client, &server));
        clientFd = client;
        serverEnd = std::make_unique<ServerEnd>(server);
        connection = std::make_unique<Connection>(std::make_unique<TCPTransport>(client, &f.app, "127.0.0.1", 1, false),
                                                  &f.app, "s", f.id,
                                                  Connection::Shared{&f.driver, loop, frames, nullptr, keepAlive});
    }
    // Waits for the login and its ping, answers the login and waits until the connection is logged in.
    bool logIn(Fixture& f) {
        return receiveMessageTypes(serverEnd->fd, 2) == std::vector<int>{MSG_SERVER_LOGIN, MSG_SERVER_PING} &&
               serverEnd->answerLogin() &&
               f.recorder.waitForState(Connection::CONNECTION_CONNECTED | Connection::CONNECTION_LOGGED_IN);
    }
    // Has the connection use `device` and the server grant it: the device's answers may reach the driver.
    bool bind(uint32_t device, Fixture& f) {
        connection->getProtocolHandler()->useDevice(QualifiedAddressPayload(device, f.id));
        MessagePtr bound = Message::allocate(MSG_DEVICE_BIND_ACK, 4);
        bound->address = device;
        MessageFields::writeU32(Message::data(bound), 1);
        return serverEnd->send(std::move(bound));
    }
    int clientFd = -1;  // the connection's end (owned by its transport)
    std::unique_ptr<ServerEnd> serverEnd;
    std::unique_ptr<Connection> connection;
};
}  // namespace

// Before its login answer a server may send frames of at most 16 KiB and 64 KiB in all: a real login answer
// (compressed or not) and pings pass, and a larger frame ends the link at once, with one line, whether the
// loop or the link's own receive thread reads it.
namespace {
struct BeforeLoginCase {
    const char* name;
    bool onLoop;
    uint32_t compressionLimit;         // the server compresses bodies over this
    std::vector<uint32_t> earlyFrames;  // data lengths of type-250 messages sent before the login answer
    bool loggedIn;
};
void PrintTo(const BeforeLoginCase& c, std::ostream* out) { *out << c.name; }
class ConnectionBeforeLogin : public ::testing::TestWithParam<BeforeLoginCase> {};
}  // namespace

TEST_P(ConnectionBeforeLogin, TakesOnlyALittle) {
    const BeforeLoginCase& c = GetParam();
    static uint16_t nextId = 130;  // each case its own id: a closed state left on the bus is another case's
    Fixture f(nextId++);
    f.app.set("/Transport/PingInterval", 255L);
    f.app.set("/Transport/PingTimeout", 600L);
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    LoopLink link(f, c.onLoop ? &loop : nullptr);
    ASSERT_EQ(receiveMessageTypes(link.serverEnd->fd, 2), (std::vector<int>{MSG_SERVER_LOGIN, MSG_SERVER_PING}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.serverEnd->send(Message::allocate(MSG_CLIENT_PING, 0)));
    for (uint32_t dataLen : c.earlyFrames) link.serverEnd->send(Message::allocate(250, dataLen), c.compressionLimit);
    link.serverEnd->answerLogin();
    if (c.loggedIn) {
        ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CONNECTED | Connection::CONNECTION_LOGGED_IN));
        // Once logged in, a large frame is taken like any other.
        ASSERT_TRUE(link.serverEnd->send(Message::allocate(250, 4 << 20), c.compressionLimit));
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] {
                ProtocolHandler* handler = link.connection->getProtocolHandler();
                return handler && handler->receivedCount(250) == 1;
            },
            10s));
        EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
    } else {
        ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED, 10s));
        EXPECT_FALSE(f.recorder.sawState(3));
        EXPECT_EQ(f.log.count(wxString::Format("Connection %d sent a frame of", int(f.id))), 1);
        EXPECT_TRUE(f.log.contains("before its login answer"));
    }
    link.connection.reset();
    loop.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ConnectionBeforeLogin,
    ::testing::Values(BeforeLoginCase{"ALoginAnswerOnTheLoop", true, 384, {}, true},
                      BeforeLoginCase{"AnUncompressedLoginAnswerOnTheLoop", true, 100000, {}, true},
                      BeforeLoginCase{"ALoginAnswerOnItsOwnThread", false, 384, {}, true},
                      BeforeLoginCase{"AFrameOverSixteenKiBOnTheLoop", true, 384, {20000}, false},
                      BeforeLoginCase{"AFrameOverSixteenKiBOnItsOwnThread", false, 384, {20000}, false},
                      BeforeLoginCase{"ACompressedFourMiBOnTheLoop", true, 384, {4 << 20}, false},
                      BeforeLoginCase{"MoreThanSixtyFourKiBInAllOnTheLoop", true, 384, std::vector<uint32_t>(5, 15000),
                                      false}),
    [](const ::testing::TestParamInfo<BeforeLoginCase>& info) { return std::string(info.param.name); });

// A link whose protocol handler cannot take more (its thread is held) stops being read, without holding the
// loop: another link on the same loop has its pings answered meanwhile. Once the handler goes on, the held
// link is read again and everything it sent arrives, in order.
TEST(ConnectionTest, ALinkWhoseHandlerIsFullWaitsWhileTheLoopServesTheOthers) {
    Fixture f(117);
    f.app.set("/Transport/PingInterval", 255L);
    f.app.set("/Transport/PingTimeout", 600L);
    RecordingDriver driver;
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    driver.onTx = [&](const SentMessage& message) {
        if (message.type != MSG_DRIVER_REPLY_19 || held.exchange(true)) return;
        inside.set_value();
        released.wait();
    };
    f.driver.set(&driver);
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    LoopLink busy(f, &loop);
    Fixture g(118);
    // The other link lives through a slow run too: its server's pings are what shows it served.
    g.app.set("/Transport/PingInterval", 255L);
    g.app.set("/Transport/PingTimeout", 600L);
    LoopLink other(g, &loop);
    for (LoopLink* link : {&busy, &other}) {
        ASSERT_EQ(receiveMessageTypes(link->serverEnd->fd, 2), (std::vector<int>{MSG_SERVER_LOGIN, MSG_SERVER_PING}));
        ASSERT_TRUE(link->serverEnd->answerLogin());
    }
    ASSERT_TRUE(f.recorder.waitForState(3));
    ASSERT_TRUE(g.recorder.waitForState(3));
    // The busy link's device 7 is bound: its answers may reach the driver.
    constexpr uint32_t device = 7;
    busy.connection->getProtocolHandler()->useDevice(QualifiedAddressPayload(device, f.id));
    MessagePtr bound = Message::allocate(MSG_DEVICE_BIND_ACK, 4);
    bound->address = device;
    MessageFields::writeU32(Message::data(bound), 1);
    ASSERT_TRUE(busy.serverEnd->send(std::move(bound)));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return driver.received().size() == 1; }, 5s));
    // 16 answers of 1 MiB (over the size the loop hands on itself, and more than the handler's queue and both
    // sockets hold): the handler's thread is held in the driver, the queue fills behind it, and the rest waits
    // in the socket. The sender writes from a thread of its own, as the socket fills up.
    constexpr uint32_t answers = 16;
    std::thread sender([&] {
        for (uint32_t i = 0; i < answers; ++i) {
            MessagePtr answer = Message::allocate(MSG_DRIVER_REPLY_19, 1 << 20);
            answer->address = device;
            MessageFields::writeU32(Message::data(answer), i);
            busy.serverEnd->send(std::move(answer), 100000);
        }
    });
    inside.get_future().wait();
    // The other link is served all the while: its server's pings are answered, each in turn (one answer waits
    // at most: pings sent together may share one).
    ASSERT_EQ(receiveMessageTypes(other.serverEnd->fd, 1), std::vector<int>{MSG_USB_ENUM});
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(other.serverEnd->send(Message::allocate(MSG_CLIENT_PING, 0)));
        EXPECT_EQ(receiveMessageTypes(other.serverEnd->fd, 1), std::vector<int>{MSG_CLIENT_PING_ACK}) << i;
    }
    release.set_value();
    sender.join();
    // The handler's thread yields to others on a busy machine: the time limit only ends a run that hangs.
    const auto busyAnswers = [&] {
        std::vector<SentMessage> answered;
        for (const SentMessage& sent : driver.received())
            if (sent.type == MSG_DRIVER_REPLY_19 && sent.connectionId == f.id) answered.push_back(sent);
        return answered;
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return busyAnswers().size() >= answers; }, 120s));
    const std::vector<SentMessage> driven = busyAnswers();
    ASSERT_EQ(driven.size(), answers);
    for (uint32_t i = 0; i < answers; ++i) {
        ASSERT_EQ(driven[i].data.size(), size_t(1) << 20);
        EXPECT_EQ(MessageFields::readU32(driven[i].data.data()), i);
    }
    EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
    busy.connection.reset();
    other.connection.reset();
    loop.stop();
}

namespace {
// A USB answer of `dataLen` bytes that LZ4 cannot shrink (so it goes raw) for `device`, numbered `n`.
MessagePtr incompressibleAnswer(uint32_t device, uint32_t dataLen, uint32_t n) {
    MessagePtr answer = Message::allocate(MSG_DRIVER_REPLY_19, dataLen);
    answer->address = device;
    uint32_t noise = 2463534242u + n;
    for (uint32_t i = 0; i < dataLen; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        Message::data(answer)[i] = static_cast<unsigned char>(noise);
    }
    MessageFields::writeU32(Message::data(answer), n);
    return answer;
}

// The answers of connection `id` that reached `driver`.
std::vector<SentMessage> answersOf(const RecordingDriver& driver, uint16_t id) {
    std::vector<SentMessage> answered;
    for (const SentMessage& sent : driver.received())
        if (sent.type == MSG_DRIVER_REPLY_19 && sent.connectionId == id) answered.push_back(sent);
    return answered;
}
}  // namespace

// A server that logs in, then reads nothing and sends its own pings without end: one answer waits at most
// (the others say the same), so what waits to be sent stays small, and the link is closed once a send has
// waited the ping time-out without the server taking a byte of it, whatever the server sends meanwhile.
TEST(ConnectionTest, AServerThatReadsNothingAndPingsIsClosedAndItsAnswersDoNotPileUp) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--stop-reading-after", "3", "--ping-flood"}));
    Fixture f(140);
    f.app.set("/Transport/PingInterval", 1L);
    f.app.set("/Transport/PingTimeout", 3L);
    auto connection = f.connectTo(server.port());
    ASSERT_TRUE(server.waitForLine("STOPPED_READING"));
    size_t mostWaiting = 0;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            mostWaiting = std::max(mostWaiting, connection->txQueuedBytes());
            return f.log.contains("Server reads nothing of what the client sends for 3 s, shutting down connection 140...");
        },
        60s));
    ASSERT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED, 30s));
    EXPECT_LE(mostWaiting, 4 * LinkTransmitter::leastItemBytes) << "a ping, its answer and a request or two";
    EXPECT_FALSE(f.log.contains("Server ping timeout")) << "its pings arrived all the while";
}

// The answer to the ping the client sent is the server's life; answers nobody asked for are not: a server
// that sends only those is closed at the ping time-out like a silent one.
TEST(ConnectionTest, PingAnswersNobodyAskedForKeepNoLinkAlive) {
    Fixture f(141);
    // One check, 4 s after the login's ping, and no ping before it: a time-out below the period, which the
    // configuration does not take, given to the keep-alive itself.
    const LinkKeepAlive::Timing oneCheck{4, 3};
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    LoopLink link(f, &loop, nullptr, &oneCheck);
    ASSERT_TRUE(link.logIn(f));
    std::atomic<bool> stop{false};
    std::thread answers([&] {
        while (!stop && link.serverEnd->send(Message::allocate(MSG_SERVER_PING_ACK, 0)))
            std::this_thread::sleep_for(20ms);
    });
    EXPECT_TRUE(f.log.waitFor(wxString::Format("Server ping timeout, shutting down connection %d...", int(f.id)), 20s));
    EXPECT_TRUE(f.recorder.waitForState(Connection::CONNECTION_CLOSED, 10s));
    stop = true;
    answers.join();
    link.connection.reset();
    loop.stop();
}

// Each message type carries at most what its layout gives it: a device record of 8 KiB, and a large USB
// answer for a device the link has not bound (8), are left unread (logged, never held); the same answer for
// a bound device (7) is taken whole, on the loop and on a receive thread alike.
TEST(ConnectionTest, AMessageOverWhatItsTypeCarriesIsLeftUnread) {
    for (bool onLoop : {true, false}) {
        SCOPED_TRACE(onLoop ? "on the loop" : "on its own thread");
        Fixture f(onLoop ? 142 : 143);
        f.app.set("/Transport/PingInterval", 255L);
        f.app.set("/Transport/PingTimeout", 600L);
        RecordingDriver driver;
        f.driver.set(&driver);
        DataPathLoop loop;
        ASSERT_TRUE(loop.start());
        LoopLink link(f, onLoop ? &loop : nullptr);
        ASSERT_TRUE(link.logIn(f));
        ASSERT_TRUE(link.serverEnd->send(Message::allocate(MSG_DEVICE_INFO, 8192), 100000));
        ASSERT_TRUE(link.serverEnd->send(incompressibleAnswer(8, 1 << 20, 0), 100000));
        ASSERT_TRUE(link.bind(7, f));
        ASSERT_TRUE(link.serverEnd->send(incompressibleAnswer(7, 1 << 20, 1), 100000));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, f.id).size() == 1; }, 30s));
        EXPECT_EQ(MessageFields::readU32(answersOf(driver, f.id)[0].data.data()), 1u);
        EXPECT_EQ(link.connection->getProtocolHandler()->receivedCount(MSG_DEVICE_INFO), 1u);
        EXPECT_EQ(f.log.count("left unread: more than such a message carries"), 2);
        EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
        link.connection.reset();
        loop.stop();
    }
}

namespace {
// Sends `bytes` to `fd` `piece` bytes a `period` until they are gone, the peer is gone, or it is stopped: a
// server that trickles a frame.
class Trickle {
public:
    Trickle(int fd, std::vector<unsigned char> bytes, std::chrono::milliseconds period, size_t piece = 1)
        : thread_([this, fd, bytes = std::move(bytes), period, piece] {
              std::unique_lock<std::mutex> lock(mutex_);
              for (size_t at = 0; at < bytes.size();) {
                  if (stopped_.wait_for(lock, period, [&] { return stop_; })) return;
                  const size_t n = std::min(piece, bytes.size() - at);
                  if (!LoopbackSockets::writeAll(fd, bytes.data() + at, n)) return;
                  sent_ += n;
                  at += n;
              }
              finished_ = true;
          }) {}
    ~Trickle() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    // Whether every byte went out, and how many did.
    bool finished() const { return finished_; }
    size_t sent() const { return sent_; }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

// One link per fixture on `loop` (on its own receive thread when null), sharing `frames`, each logged in with
// device 7 bound; each keep-alive pings every second and waits 600 s for its server. Empty when one of them
// could not be set up.
std::vector<std::unique_ptr<LoopLink>> boundLinks(const std::vector<Fixture*>& fixtures, DataPathLoop* loop,
                                                  SharedFrameBudget* frames) {
    std::vector<std::unique_ptr<LoopLink>> links;
    for (Fixture* fixture : fixtures) {
        fixture->app.set("/Transport/PingInterval", 1L);
        fixture->app.set("/Transport/PingTimeout", 600L);
        links.push_back(std::make_unique<LoopLink>(*fixture, loop, frames));
    }
    for (size_t i = 0; i < links.size(); ++i)
        if (!links[i]->logIn(*fixtures[i]) || !links[i]->bind(7, *fixtures[i])) return {};
    return links;
}
}  // namespace

// Links share the memory for partly received frames. A frame that holds memory another link's frame waits
// for must arrive at the floor rate of a real device: one that trickles (here 64 KiB every 200 ms, a third of
// the floor, far over the 1 MiB a ping time-out that once kept a holder) falls behind a second or so after its
// grace and is closed, its memory given back; the link that waited, unread meanwhile, is not closed for it,
// and its 8 MiB answer arrives whole while the holder's frame is far from finished. A holder that sent a
// quick first part (6 MiB, six seconds at the floor rate) and then trickles at about 105 KB/s (64 KiB every
// 600 ms) is reckoned afresh from the wait: the answer that waited arrives well before the holder's grace
// and head start would have run out.
namespace {
struct HolderCase {
    const char* name;
    uint16_t ids[2][2];  // the holder's and the waiter's fixture ids, on the loop and on their own threads
    uint32_t quickBytes;  // of the holder's 12 MiB frame, sent at once
    std::chrono::milliseconds tricklePeriod;  // then 64 KiB at a time
};
void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }
class SlowHolder : public ::testing::TestWithParam<HolderCase> {};
}  // namespace

TEST_P(SlowHolder, IsClosedAndTheFrameThatWaitedArrives) {
    const HolderCase& c = GetParam();
    for (bool onLoop : {true, false}) {
        SCOPED_TRACE(onLoop ? "on the loop" : "on their own threads");
        Fixture f(c.ids[onLoop ? 0 : 1][0]), g(c.ids[onLoop ? 0 : 1][1]);
        RecordingDriver driver;
        g.driver.set(&driver);
        // 16 MiB to share, 1 MiB each, at least 1 MB/s after 2 s: the program's rule on a smaller pool.
        FrameShares::Limits limits = FrameShares::program;
        limits.pool = 16 << 20;
        SharedFrameBudget frames(limits);
        DataPathLoop loop;
        ASSERT_TRUE(loop.start());
        std::vector<std::unique_ptr<LoopLink>> links = boundLinks({&f, &g}, onLoop ? &loop : nullptr, &frames);
        ASSERT_EQ(links.size(), 2u);
        LoopLink &holder = *links[0], &waiter = *links[1];
        MessagePtr waited = incompressibleAnswer(7, 8 << 20, 1);
        // The holder's 12 MiB frame: its quick part at once, the rest trickled. Its grant comes after `granted`.
        const auto granted = std::chrono::steady_clock::now();
        std::vector<unsigned char> rest =
            holder.serverEnd->sendAllBut(incompressibleAnswer(7, 12 << 20, 0), (12u << 20) - c.quickBytes);
        ASSERT_EQ(rest.size(), size_t((12u << 20) - c.quickBytes));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return frames.used() > (10u << 20); }, 30s));
        Trickle trickle(holder.serverEnd->fd, std::move(rest), c.tricklePeriod, 64 << 10);
        // The waiter's 8 MiB frame: more than the pool has left beside the holder's.
        std::thread sender([&] { waiter.serverEnd->send(std::move(waited), UINT32_MAX); });
        // (The log capture made last, g's, takes every link's lines.)
        ASSERT_TRUE(g.log.waitFor(wxString::Format("Server's frame has held memory other links wait for while arriving "
                                                   "slower than 1000 KB a second, shutting down connection %d...",
                                                   int(f.id)),
                                  60s));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, g.id).size() == 1; }, 60s));
        const auto arrived = std::chrono::steady_clock::now();
        EXPECT_FALSE(trickle.finished()) << "closed long before its frame could end";
        if (c.quickBytes > (1u << 20)) {
            // Reckoned from its grant alone it had until grace + quick part / floor rate: 8.3 s.
            EXPECT_LT(arrived - granted, 6s) << "the quick first part bought the holder time while the answer waited";
        }
        EXPECT_EQ(MessageFields::readU32(answersOf(driver, g.id)[0].data.data()), 1u);
        EXPECT_EQ(answersOf(driver, g.id)[0].data.size(), size_t(8) << 20);
        EXPECT_FALSE(g.recorder.sawState(Connection::CONNECTION_CLOSED)) << "the waiter is never closed for its wait";
        EXPECT_EQ(g.log.count("shutting down connection " + wxString::Format("%d", int(g.id))), 0);
        sender.join();
        links.clear();
        EXPECT_EQ(frames.used(), 0u);
        loop.stop();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionTest, SlowHolder,
    ::testing::Values(HolderCase{"ATrickleAtAThirdOfTheFloor", {{144, 148}, {145, 149}}, 1u << 20, 200ms},
                      HolderCase{"AQuickFirstPartThenATrickle", {{170, 172}, {171, 173}}, 6u << 20, 600ms}),
    [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

// A server, or a peer logged in on the reverse listener, that sends administration answers nobody asked for
// (2 MiB but their last 4 KiB, then a byte every 200 ms) holds none of the pool: the answer is left unread
// beyond a fixed layout's size. With 1, 12 and 64 such holders, a good server's large USB answer (40, 8 and
// 4 MiB, with the program's limits) arrives whole and its link stays up.
namespace {
struct UnaskedCase {
    const char* name;
    size_t holders;
    uint32_t answerBytes;
};
void PrintTo(const UnaskedCase& c, std::ostream* out) { *out << c.name; }
class UnaskedHolders : public ::testing::TestWithParam<UnaskedCase> {};
}  // namespace

TEST_P(UnaskedHolders, HoldNothingAndTheGoodAnswerArrivesWhole) {
    const UnaskedCase& c = GetParam();
    static uint16_t nextId = 400;
    Fixture holding(nextId++), g(nextId++);
    holding.app.set("/Transport/PingInterval", 1L);
    holding.app.set("/Transport/PingTimeout", 600L);
    g.app.set("/Transport/PingInterval", 1L);
    g.app.set("/Transport/PingTimeout", 3L);
    RecordingDriver driver;
    g.driver.set(&driver);
    SharedFrameBudget frames(FrameShares::program);
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    std::vector<std::unique_ptr<LoopLink>> holders;
    std::vector<std::unique_ptr<Trickle>> trickles;
    for (size_t i = 0; i < c.holders; ++i) {
        holders.push_back(std::make_unique<LoopLink>(holding, &loop, &frames));
        LoopLink& h = *holders.back();
        ASSERT_EQ(receiveMessageTypes(h.serverEnd->fd, 2), (std::vector<int>{MSG_SERVER_LOGIN, MSG_SERVER_PING}));
        ASSERT_TRUE(h.serverEnd->answerLogin());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return h.connection->getProtocolHandler() != nullptr; }, 30s));
        MessagePtr unasked = Message::allocate(MSG_SERVER_ADMIN_REQUEST_ACK, (2u << 20) - 33);
        std::vector<unsigned char> rest = h.serverEnd->sendAllBut(std::move(unasked), 4096);
        ASSERT_EQ(rest.size(), 4096u);
        trickles.push_back(std::make_unique<Trickle>(h.serverEnd->fd, std::move(rest), 200ms));
    }
    MessagePtr answer = incompressibleAnswer(7, c.answerBytes, 1);  // made before the link's silence is timed
    LoopLink good(g, &loop, &frames);
    ASSERT_TRUE(good.logIn(g));
    ASSERT_TRUE(good.bind(7, g));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            for (const auto& h : holders)
                if (h->connection->getProtocolHandler()->receivedCount(MSG_SERVER_ADMIN_REQUEST_ACK) == 0) return false;
            return true;
        },
        60s))
        << "each unasked answer was left behind from its header";
    EXPECT_EQ(frames.used(), 0u) << "the holders draw nothing of the pool";
    std::thread sender([&] { good.serverEnd->send(std::move(answer), UINT32_MAX); });
    const bool arrived = testsupport::pumpUntil([&] { return answersOf(driver, g.id).size() == 1; }, 120s);
    if (!arrived) ::shutdown(good.serverEnd->fd, SHUT_RDWR);  // the sender's write ends
    sender.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(answersOf(driver, g.id)[0].data.size(), size_t(c.answerBytes));
    EXPECT_FALSE(g.recorder.sawState(Connection::CONNECTION_CLOSED));
    EXPECT_EQ(g.log.count("frame has held memory"), 0);
    trickles.clear();
    good.connection.reset();
    holders.clear();
    loop.stop();
}

INSTANTIATE_TEST_SUITE_P(Pool, UnaskedHolders,
                         ::testing::Values(UnaskedCase{"OneHolderAFortyMiBAnswer", 1, 40u << 20},
                                           UnaskedCase{"TwelveHoldersAnEightMiBAnswer", 12, 8u << 20},
                                           UnaskedCase{"SixtyFourHoldersAFourMiBAnswer", 64, 4u << 20}),
                         [](const ::testing::TestParamInfo<UnaskedCase>& info) { return std::string(info.param.name); });

// Links whose LZ4 frames never give a message header (a body LZ4 refuses at once, 0x00 then 0xFF bytes; or a
// literal length that never ends, 0xF0 then 0xFF bytes) are corrupt streams as soon as their bytes can no
// longer give one (a few hundred KiB at most), and are closed: they never hold the frame memory others wait
// for. Beside two of them, a third link's 8 MiB answer arrives; once they are gone its next answers do too.
namespace {
// The head of an LZ4 frame announcing `compressed` body bytes that decode to 50 MiB: `first`, then `length`
// bytes of 0xFF.
std::vector<unsigned char> neverDecodingFrame(uint32_t compressed, unsigned char first, size_t length) {
    std::vector<unsigned char> bytes(8);
    MessageFields::writeU32(bytes.data(), compressed);
    MessageFields::writeU32(bytes.data() + 4, FrameReader::maxFrameSize);
    bytes.push_back(first);
    bytes.insert(bytes.end(), length, 0xFF);
    return bytes;
}
}  // namespace

TEST(ConnectionTest, LinksWhoseLz4FramesNeverGiveAHeaderAreClosedAndAGoodLinksAnswersArrive) {
    Fixture bad1(160), bad2(161), g(162);
    RecordingDriver driver;
    g.driver.set(&driver);
    // A pool the two 10 MiB frames would fill between them, were they held as they come.
    FrameShares::Limits limits = FrameShares::program;
        limits.pool = 16 << 20;
        SharedFrameBudget frames(limits);
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    std::vector<std::unique_ptr<LoopLink>> links = boundLinks({&bad1, &bad2, &g}, &loop, &frames);
    ASSERT_EQ(links.size(), 3u);
    LoopLink &refused = *links[0], &endless = *links[1], &good = *links[2];
    // Their 10 MiB bodies go out as fast as the client takes them, from threads of their own.
    std::thread badSenders[] = {
        std::thread([&] {
            const std::vector<unsigned char> frame = neverDecodingFrame(10 << 20, 0x00, 10 << 20);
            LoopbackSockets::writeAll(refused.serverEnd->fd, frame.data(), frame.size());
        }),
        std::thread([&] {
            const std::vector<unsigned char> frame = neverDecodingFrame(10 << 20, 0xF0, 10 << 20);
            LoopbackSockets::writeAll(endless.serverEnd->fd, frame.data(), frame.size());
        })};
    std::thread sender([&] { good.serverEnd->send(incompressibleAnswer(7, 8 << 20, 1), UINT32_MAX); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, g.id).size() == 1; }, 60s));
    sender.join();
    for (Fixture* bad : {&bad1, &bad2})
        ASSERT_TRUE(bad->recorder.waitForState(Connection::CONNECTION_CLOSED, 30s)) << bad->id;
    EXPECT_EQ(g.log.count("Data stream corruption, compressedSize=10485760, uncompressedSize=52428800"), 2);
    // Their servers see the close; they go away.
    for (std::thread& badSender : badSenders) badSender.join();
    refused.connection.reset();
    endless.connection.reset();
    sender = std::thread([&] { good.serverEnd->send(incompressibleAnswer(7, 8 << 20, 2), UINT32_MAX); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, g.id).size() == 2; }, 60s));
    sender.join();
    EXPECT_EQ(MessageFields::readU32(answersOf(driver, g.id)[1].data.data()), 2u);
    EXPECT_FALSE(g.recorder.sawState(Connection::CONNECTION_CLOSED));
    links.clear();
    EXPECT_EQ(frames.used(), 0u);
    loop.stop();
}

// A link whose frame waits for memory is not read; when its server goes meanwhile (it closes or resets the
// link), the link is closed all the same: on the loop at once, with the line of the read it could not make;
// on a receive thread of its own at the keep-alive's next check.
namespace {
struct GoneCase {
    const char* name;
    bool onLoop;
    bool reset;  // the server resets the link (else it closes it)
    const char* line;
};
void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }
class GoneWhileWaiting : public ::testing::TestWithParam<GoneCase> {};
}  // namespace

TEST_P(GoneWhileWaiting, IsClosedAtOnce) {
    const GoneCase& c = GetParam();
    static uint16_t nextId = 170;
    Fixture f(nextId++), g(nextId++);
    // Nobody falls behind within the hour: the holder holds all the while.
    SharedFrameBudget frames({1 << 20, 64 << 10, 1, std::chrono::hours(1), std::chrono::hours(1)});
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    std::vector<std::unique_ptr<LoopLink>> links = boundLinks({&f, &g}, c.onLoop ? &loop : nullptr, &frames);
    ASSERT_EQ(links.size(), 2u);
    LoopLink &holder = *links[0], &waiter = *links[1];
    ASSERT_EQ(holder.serverEnd->sendAllBut(incompressibleAnswer(7, 900 << 10, 0), 1).size(), 1u);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frames.used() > (800u << 10); }, 30s));
    // The waiter's frame head: its header is known, its memory refused.
    ASSERT_EQ(waiter.serverEnd->sendAllBut(incompressibleAnswer(7, 400 << 10, 1), 300 << 10).size(), size_t(300) << 10);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frames.waiting() == 1; }, 30s));
    if (c.reset) {
        const linger abort{1, 0};
        ::setsockopt(waiter.serverEnd->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(waiter.serverEnd->fd);
        waiter.serverEnd->fd = -1;
    } else {
        ::shutdown(waiter.serverEnd->fd, SHUT_WR);  // its end of the stream; what the client sent stays unread
    }
    ASSERT_TRUE(g.recorder.waitForState(Connection::CONNECTION_CLOSED, 30s));
    EXPECT_TRUE(g.log.waitFor(wxString::Format(c.line, int(g.id)))) << c.line;
    EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED)) << "the holder holds on";
    waiter.connection.reset();
    EXPECT_EQ(frames.waiting(), 0u);
    links.clear();
    loop.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Links, GoneWhileWaiting,
    ::testing::Values(GoneCase{"ClosedOnTheLoop", true, false, "Connection %d remotely disconnected gracefully (rx)"},
                      GoneCase{"ResetOnTheLoop", true, true, "Connection %d remotely disconnected abruptly (rx)"},
                      GoneCase{"ClosedOnItsOwnThread", false, false,
                               "Server's link ended while its frame waited for memory, shutting down connection %d..."},
                      GoneCase{"ResetOnItsOwnThread", false, true,
                               "Server's link ended while its frame waited for memory, shutting down connection %d..."}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// A receive the system refuses for want of buffers (ENOBUFS, from the shim above) is tried again later, each
// try said in one line, and the loop serves the other links meanwhile; once buffers come back, the link
// reads on and stays up.
TEST(ConnectionTest, NoBuffersOnOneLinkIsTriedAgainLaterWhileTheLoopServesTheOthers) {
    Fixture f(150), g(151);
    for (Fixture* fixture : {&f, &g}) {
        fixture->app.set("/Transport/PingInterval", 255L);
        fixture->app.set("/Transport/PingTimeout", 600L);
    }
    RecordingDriver driver;
    f.driver.set(&driver);
    g.driver.set(&driver);
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    LoopLink starved(f, &loop), other(g, &loop);
    ASSERT_TRUE(starved.logIn(f));
    ASSERT_TRUE(other.logIn(g));
    ASSERT_TRUE(starved.bind(7, f));
    ASSERT_TRUE(other.bind(7, g));
    refusals = 0;
    refusedFd = starved.clientFd;
    refusing = true;
    ASSERT_TRUE(starved.serverEnd->send(incompressibleAnswer(7, 1000, 0), UINT32_MAX));
    // The second try came from the retry's timer: the first one left the loop at once.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return refusals.load() >= 2; }, 30s));
    ASSERT_TRUE(other.serverEnd->send(incompressibleAnswer(7, 1000, 1), UINT32_MAX));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, g.id).size() == 1; }, 30s));
    EXPECT_LT(refusals.load(), Transport::noBufferRetries) << "the other link was served between two tries";
    refusing = false;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, f.id).size() == 1; }, 30s));
    EXPECT_EQ(g.log.count("tcp recv unable to allocate buffer, you are running out of resources!"), refusals.load());
    EXPECT_FALSE(f.recorder.sawState(Connection::CONNECTION_CLOSED));
    starved.connection.reset();
    other.connection.reset();
    loop.stop();
}

// Links share the memory for partly received frames: while one holds most of it (its server withholds a
// frame's last byte), another's frame within its share waits, unread but not closed; once the first link is
// closed (its silence), the waiting frame arrives whole.
TEST(ConnectionTest, AFrameWaitsForTheMemoryAnotherLinkHoldsAndArrivesOnceItIsGiven) {
    Fixture f(146), g(147);
    for (Fixture* fixture : {&f, &g}) fixture->app.set("/Transport/PingInterval", 1L);
    f.app.set("/Transport/PingTimeout", 3L);
    g.app.set("/Transport/PingTimeout", 600L);
    RecordingDriver driver;
    g.driver.set(&driver);
    // No frame falls behind within the hour: the holder is closed for its silence here.
    SharedFrameBudget frames({1 << 20, 64 << 10, 1, std::chrono::hours(1), std::chrono::hours(1)});
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    LoopLink holder(f, &loop, &frames), waiter(g, &loop, &frames);
    ASSERT_TRUE(holder.logIn(f));
    ASSERT_TRUE(waiter.logIn(g));
    ASSERT_TRUE(holder.bind(7, f));
    ASSERT_TRUE(waiter.bind(7, g));
    // 900 KiB of the holder's frame, all but its last byte.
    {
        MessagePtr held(incompressibleAnswer(7, 900 << 10, 0));
        std::vector<unsigned char> frame;
        uint32_t length = 0;
        ASSERT_TRUE(holder.serverEnd->writer.encode(held.get(), 100000, &frame, &length));
        ASSERT_TRUE(LoopbackSockets::writeAll(holder.serverEnd->fd, frame.data(), length - 1));
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frames.used() > (800u << 10); }, 30s));
    // The waiter's 400 KiB frame: within its share of 512 KiB, but the pool has not that much left.
    std::thread sender([&] { waiter.serverEnd->send(incompressibleAnswer(7, 400 << 10, 1), 100000); });
    // (The log capture made last, g's, takes every link's lines.)
    ASSERT_TRUE(g.log.waitFor("Server ping timeout, shutting down connection 146...", 30s));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answersOf(driver, g.id).size() == 1; }, 30s));
    EXPECT_EQ(MessageFields::readU32(answersOf(driver, g.id)[0].data.data()), 1u);
    EXPECT_FALSE(g.recorder.sawState(Connection::CONNECTION_CLOSED));
    sender.join();
    holder.connection.reset();
    waiter.connection.reset();
    loop.stop();
}
