// The connection manager with real connections to test servers on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "app/LookupServiceSet.h"
#include "discovery/LookupService.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortPayload.h"
#include "foundation/LookupStateControlEvent.h"
#include "foundation/SetDebugLevelPayload.h"
#include "link/Connection.h"
#include "link/ConnectionSender.h"
#include "core/ConnectionManager.h"
#include "link/Message.h"
#include "link/SharedFrameBudget.h"
#include "support/FakeApplication.h"
#include "support/FoundServerOffer.h"
#include "support/LoopbackSockets.h"
#include "support/StartedTimers.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"
#include "link/DriverSinkSlot.h"

namespace {

using Match = TestServerProcess::Match;

using namespace std::chrono_literals;

// Watches what the manager does on the bus; bound after the manager, it sees events first and passes
// them on.
class BusWatcher : public wxEvtHandler {
public:
    BusWatcher() {
        subscriptions.add<EVT_CONNECTION_STATE_CHANGE>(this, &BusWatcher::onState);
        subscriptions.add<EVT_REFRESH_ALL_LOOKUP_SERVICES>(this, &BusWatcher::onRefresh);
        subscriptions.add<EVT_CONNECTION_MANAGER_SHUTDOWN>(this, &BusWatcher::onShutdown);
    }
    // The id of the latest connection that reached `state` for that port, or 0.
    int idFor(int port, int32_t state) const {
        int id = 0;
        for (const ConnectionEvent& e : states)
            if (e.port == port && e.state == state) id = e.connectionId;
        return id;
    }
    std::vector<ConnectionEvent> states;
    int refreshes = 0;
    bool shutDown = false;

private:
    void onState(wxThreadEvent& event) {
        event.Skip();
        if (auto state = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event)) states.push_back(*state);
    }
    void onRefresh(wxThreadEvent& event) {
        event.Skip();
        ++refreshes;
    }
    void onShutdown(wxThreadEvent& event) {
        event.Skip();
        shutDown = true;
    }

    Bus::Subscriptions subscriptions;  // last: unbinds first
};

constexpr int32_t kLoggedIn = Connection::CONNECTION_CONNECTED | Connection::CONNECTION_LOGGED_IN;

struct ManagerFixture : ::testing::Test {
    void SetUp() override {
        testsupport::ensureApp();
        app.set("/General/AutoFind", "0");  // no mDNS from unit tests
    }
    void TearDown() override {
        if (manager) shutdownManager();
    }
    // The manager with the program's discovery services, as the program makes them.
    void make(SharedFrameBudget* frameBudget = nullptr) {
        manager = std::make_unique<ConnectionManager>(&app, timers, &driver, nullptr, frameBudget);
        LookupServiceSet::handTo(manager.get(), &app, timers);
        watcher = std::make_unique<BusWatcher>();
    }
    // `labelIsSerial` false: the label is the address the server was found at (a manual entry).
    void offer(const wxString& host, int port, const wxString& label, bool labelIsSerial = true) {
        testsupport::offerFoundServer(&app, host, port, label, labelIsSerial);
    }
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return testsupport::pumpUntil(done, timeout);
    }
    void shutdownManager() {
        Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>();
        EXPECT_TRUE(waitUntil([&] { return watcher->shutDown; }, 10s));
        EXPECT_EQ(manager->getConnectionCount(), 0);
        EXPECT_TRUE(manager->getLookupServices().empty());
        manager.reset();
        watcher.reset();
    }

    FakeApplication app;
    testsupport::StartedTimers timers;
    DriverSinkSlot driver;
    // A budget whose links have 4 KiB of their own: a larger frame draws on its pool. Outlives the manager.
    SharedFrameBudget frames{{16 << 20, 4 << 10, FrameShares::program.floorRate, FrameShares::program.grace,
                               FrameShares::program.pressGrace}};
    std::unique_ptr<ConnectionManager> manager;
    std::unique_ptr<BusWatcher> watcher;
};

}  // namespace

TEST(ConnectionIds, NextFreeIdSkipsIdsInUseAndNeverGives0Or65535) {
    struct Case {
        const char* label;
        uint16_t start;
        std::vector<uint16_t> inUse;
        uint16_t expected;
    };
    const Case cases[] = {
        {"first id", 1, {}, 1},
        {"0 becomes 1", 0, {}, 1},
        {"65535 is never given", 65535, {1, 2}, 3},
        {"65534 is the last id", 65534, {}, 65534},
        {"after 65534 comes 1", 65534, {65534}, 1},
        {"ids in use are skipped", 1, {1, 2, 3}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConnectionRegistry::Connections inUse;
        for (uint16_t id : c.inUse) inUse[id] = nullptr;
        EXPECT_EQ(ConnectionRegistry::nextFreeConnectionId(c.start, inUse), c.expected);
    }
    ConnectionRegistry::Connections full;
    for (uint32_t id = 1; id <= 65534; ++id) full[static_cast<uint16_t>(id)] = nullptr;
    EXPECT_EQ(ConnectionRegistry::nextFreeConnectionId(7, full), 0) << "no free id";
}

TEST_F(ManagerFixture, ServicesAreCreatedInOrder) {
    make();
    std::vector<wxString> names;
    for (LookupService* service : manager->getLookupServices()) names.push_back(service->getName());
    EXPECT_EQ(names, (std::vector<wxString>{"Bonjour", "Bonjour SSL", "Manual", "Reverse", "SSLReverse", "Nexlume Lookup"}));
    for (LookupService* service : manager->getLookupServices()) EXPECT_FALSE(service->isRunning());
}

TEST_F(ManagerFixture, FoundServersGetIds1And2AndDuplicatesAreDropped) {
    TestServerProcess first, second;
    ASSERT_TRUE(first.start({"--serial", "QVSERIAL0001"}));
    ASSERT_TRUE(second.start({"--serial", "QVSERIAL0002"}));
    make();
    offer("localhost", first.port(), "localhost:1");
    offer("127.0.0.1", second.port(), "127.0.0.1:2");
    offer("LocalHost", first.port(), "another label");  // same host in other letter case, same port
    ASSERT_TRUE(waitUntil([&] {
        return watcher->idFor(first.port(), kLoggedIn) && watcher->idFor(second.port(), kLoggedIn);
    })) << "both servers log in";
    EXPECT_EQ(watcher->idFor(first.port(), kLoggedIn), 1);
    EXPECT_EQ(watcher->idFor(second.port(), kLoggedIn), 2);
    EXPECT_TRUE(first.waitForLine("LOGIN"));
    EXPECT_TRUE(second.waitForLine("LOGIN"));

    // Same serial as a logged-in server (the login answer's serial), reached at another host and port.
    offer("127.0.0.1", 9, "QVSERIAL0002");
    testsupport::pumpPending();
    EXPECT_EQ(manager->getConnectionCount(), 2);
    EXPECT_EQ(first.countLines("CONNECTED", Match::startsWith), 1);
    EXPECT_EQ(second.countLines("CONNECTED", Match::startsWith), 1);

    EXPECT_EQ(manager->senderFor(3), nullptr) << "no connection 3";
    EXPECT_NE(manager->senderFor(1), nullptr);
    EXPECT_EQ(manager->getIPAsString(1), "127.0.0.1");
    EXPECT_EQ(manager->getIPAsString(3), "");
    EXPECT_EQ(manager->getSecurePeerInfoString(1), "");
}

// A server that reports another server's manual entry ("host:port") as its serial does not shadow that server:
// an address label is compared with addresses, a serial label with serials.
TEST_F(ManagerFixture, AServerCannotShadowAnotherByReportingItsAddressAsSerial) {
    TestServerProcess real;
    ASSERT_TRUE(real.start({"--serial", "QVSERIAL0003"}));
    const std::string realLabel = "127.0.0.1:" + std::to_string(real.port());
    TestServerProcess shadow;
    ASSERT_TRUE(shadow.start({"--serial", realLabel}));
    make();
    offer("localhost", shadow.port(), "localhost:shadow", false);
    ASSERT_TRUE(waitUntil([&] { return watcher->idFor(shadow.port(), kLoggedIn) != 0; }));
    offer("127.0.0.1", real.port(), wxString::FromUTF8(realLabel), false);
    EXPECT_TRUE(waitUntil([&] { return watcher->idFor(real.port(), kLoggedIn) != 0; })) << "the real server logs in";
    EXPECT_EQ(manager->getConnectionCount(), 2);
    // A serial label still matches a logged-in server's reported serial.
    offer("127.0.0.1", 9, wxString::FromUTF8(realLabel), true);
    testsupport::pumpPending();
    EXPECT_EQ(manager->getConnectionCount(), 2);
}

// EVT_SET_SERVER_DEBUG_LEVEL names no connection: each server gets every level once, on its own connection. A request
// the manager routes to each connection by id follows the levels, so both have arrived when it does.
TEST_F(ManagerFixture, EachConnectedServerGetsEveryDebugLevelOnce) {
    TestServerProcess first, second;
    ASSERT_TRUE(first.start({"--serial", "QVSERIAL0001", "--print-requests"}));
    ASSERT_TRUE(second.start({"--serial", "QVSERIAL0002", "--print-requests"}));
    make();
    offer("127.0.0.1", first.port(), "a");
    offer("127.0.0.1", second.port(), "b");
    const std::string enumerate = "REQ type=" + std::to_string(MSG_USB_ENUM) + " ";
    ASSERT_TRUE(waitUntil([&] {  // logged in and the protocol handler running
        return first.indexOf(enumerate) >= 0 && second.indexOf(enumerate) >= 0 &&
               watcher->idFor(first.port(), kLoggedIn) && watcher->idFor(second.port(), kLoggedIn);
    }));
    const int firstId = watcher->idFor(first.port(), kLoggedIn), secondId = watcher->idFor(second.port(), kLoggedIn);
    Bus::post<EVT_SET_SERVER_DEBUG_LEVEL>(SetDebugLevelPayload(1, "1700000000000000"));
    Bus::post<EVT_SET_SERVER_DEBUG_LEVEL>(SetDebugLevelPayload(0, "1700000000000001"));
    Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(0x11, uint16_t(firstId), ""));
    Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(0x22, uint16_t(secondId), ""));
    const std::string timeInUse = "REQ type=" + std::to_string(MSG_GET_TIME_IN_USE) + " ";
    ASSERT_TRUE(waitUntil([&] { return first.indexOf(timeInUse) >= 0 && second.indexOf(timeInUse) >= 0; }));
    for (TestServerProcess* server : {&first, &second}) {
        std::vector<std::string> levels, timeRequests;
        for (const std::string& line : server->lines()) {
            if (line.find("REQ type=46 ") != std::string::npos) levels.push_back(line);
            if (line.find(timeInUse) != std::string::npos) timeRequests.push_back(line);
        }
        ASSERT_EQ(levels.size(), 2u) << "port " << server->port();
        EXPECT_NE(levels[0].find("data=01"), std::string::npos) << levels[0];
        EXPECT_NE(levels[1].find("data=00"), std::string::npos) << levels[1];
        ASSERT_EQ(timeRequests.size(), 1u) << "each time request reaches only its own server";
        EXPECT_NE(timeRequests[0].find(server == &first ? "address=17 " : "address=34 "), std::string::npos)
            << timeRequests[0];
    }
}

TEST_F(ManagerFixture, RemovingAManualEntryClosesThatConnectionOnly) {
    TestServerProcess first, second;
    ASSERT_TRUE(first.start({"--serial", "QVSERIAL0001"}));
    ASSERT_TRUE(second.start({"--serial", "QVSERIAL0002"}));
    make();
    offer("127.0.0.1", first.port(), "a");
    offer("127.0.0.1", second.port(), "b");
    ASSERT_TRUE(waitUntil([&] { return first.indexOf("LOGIN") >= 0 && second.indexOf("LOGIN") >= 0; }));
    Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload("127.0.0.1", 1));  // no such port
    Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload("127.0.0.1", first.port()));
    ASSERT_TRUE(waitUntil([&] { return manager->getConnectionCount() == 1; }));
    EXPECT_TRUE(first.waitForLine("DISCONNECTED"));
    EXPECT_EQ(second.indexOf("DISCONNECTED"), -1);
}

TEST_F(ManagerFixture, RefreshByNameReconnectsAManualServerThatCameBack) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--serial", "QVSERIAL0001"}));
    app.set("/Settings/ManualHubs", wxString::Format("127.0.0.1:%d", server.port()));
    make();
    ASSERT_TRUE(waitUntil([&] { return watcher->idFor(server.port(), kLoggedIn) == 1; }))
        << "the manual list is offered about one second after start";

    manager->closeHubByHostPort("127.0.0.1", server.port());
    ASSERT_TRUE(waitUntil([&] { return manager->getConnectionCount() == 0; }));
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("Bonjour", LookupStateControlEvent::REFRESH));
    ASSERT_TRUE(testsupport::pumpPastQueued());  // a server offered meanwhile would be counted now
    EXPECT_EQ(manager->getConnectionCount(), 0) << "a refresh of another service does not reach the list";

    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("Manual", LookupStateControlEvent::REFRESH));
    ASSERT_TRUE(waitUntil([&] { return watcher->idFor(server.port(), kLoggedIn) == 2; }))
        << "the server is connected again, with the next id";

    Bus::postSignal<EVT_REFRESH_ALL_LOOKUP_SERVICES>();  // empty name: every service refreshes
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_EQ(manager->getConnectionCount(), 1) << "a connected server is not connected twice";
    EXPECT_EQ(server.countLines("LOGIN", Match::startsWith), 2);
}

TEST_F(ManagerFixture, ServersFoundWhileAsleepAreDropped) {
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    make();
    Bus::postSignal<EVT_MACOS_WILL_SLEEP>();
    offer("127.0.0.1", server.port(), "a");
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_EQ(manager->getConnectionCount(), 0);
    Bus::postSignal<EVT_MACOS_HAS_WOKEN>();
    offer("127.0.0.1", server.port(), "a");
    ASSERT_TRUE(waitUntil([&] { return manager->getConnectionCount() == 1; }));
    EXPECT_TRUE(server.waitForLine("LOGIN"));
    EXPECT_EQ(server.countLines("CONNECTED", Match::startsWith), 1);
}

TEST_F(ManagerFixture, StateEventsOtherThanClosedLeaveTheMapAlone) {
    make();
    ConnectionEvent other;
    other.connectionId = 1;
    other.state = Connection::CONNECTION_CLOSED;  // no connection 1 exists
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(other);
    testsupport::pumpPending();
    EXPECT_EQ(manager->getConnectionCount(), 0);
}

TEST_F(ManagerFixture, ShutdownClosesEveryConnectionEvenToASilentServer) {
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    // A server that accepts the TCP connection and never answers the login.
    int silentPort = 0;
    const int silent = LoopbackSockets::listenOn(&silentPort, 4);
    ASSERT_GE(silent, 0);

    make();
    offer("127.0.0.1", server.port(), "a");
    offer("127.0.0.1", silentPort, "b");
    ASSERT_TRUE(waitUntil([&] { return watcher->idFor(server.port(), kLoggedIn) != 0; }));
    ASSERT_TRUE(waitUntil([&] { return watcher->idFor(silentPort, Connection::CONNECTION_CONNECTED); }));

    const auto begun = std::chrono::steady_clock::now();
    shutdownManager();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_TRUE(server.waitForLine("DISCONNECTED"));
    ::close(silent);
}

// The connections' frames draw on the budget the manager was handed: the server's frame, held back before its
// last byte, holds what it has beyond the link's own bytes in that budget's pool.
TEST_F(ManagerFixture, TheConnectionsFramesDrawOnTheBudgetHandedIn) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--serial", "QVSERIALFRAMES", "--fill", "60000"}));
    make(&frames);
    offer("127.0.0.1", server.port(), "QVSERIALFRAMES");
    ASSERT_TRUE(waitUntil([&] { return watcher->idFor(server.port(), kLoggedIn) != 0; }));
    EXPECT_TRUE(waitUntil([&] { return frames.used() >= 50000 && frames.drawing() == 1; }))
        << "used " << frames.used() << " by " << frames.drawing() << " link(s)";
}

// A period of 1 s, and one below it, which would refresh back to back and is read as the nearest that works
// (1 s), post a refresh each second; the shut-down cuts the wait short.
class AutoRefreshPeriod : public ManagerFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(AutoRefreshPeriod, PostsTheRefreshEventEverySecond) {
    app.set("/General/AutoRefreshLookupPeriod", GetParam());
    make();
    EXPECT_TRUE(waitUntil([&] { return watcher->refreshes >= 2; }, 3500ms));
    const auto begun = std::chrono::steady_clock::now();
    shutdownManager();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s) << "the shut-down cuts the wait short";
}

INSTANTIATE_TEST_SUITE_P(Periods, AutoRefreshPeriod, ::testing::Values("1", "0", "-5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '-' ? "minusFive" : info.param[0] == '0' ? "zero" : "one");
                         });
