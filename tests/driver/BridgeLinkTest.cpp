// The bridge between the stand-in driver and a real server connection (Connection, ProtocolHandler,
// TCP to the test server): use, USB traffic both ways, retyping, stop-using and a closing connection.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "driver/OSXClientDriver.h"
#include "support/SimProcess.h"
#include "foundation/EventBus.h"
#include "foundation/QualifiedAddressPayload.h"
#include "link/Connection.h"
#include "link/ConnectionSender.h"
#include "link/TCPTransport.h"
#include "platform/SocketDriverUserClient.h"
#include "link/RequestRouter.h"
#include "support/ConnectionRequests.h"
#include "support/FakeApplication.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"
#include "link/DriverSinkSlot.h"

using namespace std::chrono_literals;

namespace {

// Hands out the own sender of this test's connections by id, as the connection manager does in the program.
class ConnectionLink : public DriverServerLink {
public:
    std::map<uint16_t, Connection*> connections;
    std::atomic<int> senderLookups{0};  // senderFor calls made
    std::shared_ptr<LinkSender> senderFor(uint16_t connectionId) override {
        ++senderLookups;
        auto it = connections.find(connectionId);
        return it == connections.end() ? nullptr : it->second->sender();
    }
};

struct Bridge {
    explicit Bridge(SimProcess& sim) {
        testsupport::ensureApp();
        testsupport::pumpPending();
        router = std::make_unique<RequestRouter>(
            [this] { return testsupport::requestHandlersOf(std::vector<Connection*>{connection.get()}); });
        driver = std::make_unique<OSXClientDriver>(&app, false, &link,
                                                   std::make_unique<SocketDriverUserClient>(sim.socketPath()));
        EXPECT_TRUE(driver->bindToDriver());
        driverSlot.set(driver.get());
    }
    ~Bridge() {
        driver->shutdown();
        link.connections.clear();
        connection.reset();
        driverSlot.set(nullptr);
        driver.reset();
        testsupport::pumpPending();
    }
    void connect(TestServerProcess& server, uint16_t id) {
        connection = std::make_unique<Connection>(
            std::make_unique<TCPTransport>(-1, &app, "127.0.0.1", server.port(), false), &app, "found", id,
            Connection::Shared{&driverSlot});
        link.connections[id] = connection.get();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return connection->getProtocolHandler() != nullptr; }, 5s));
    }

    FakeApplication app;
    ConnectionLink link;
    std::unique_ptr<OSXClientDriver> driver;
    DriverSinkSlot driverSlot;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<RequestRouter> router;  // made once the bus exists
};

bool pumpUntilRecord(const SimProcess& sim, const std::string& text, int n = 1) {
    return testsupport::pumpUntil([&] { return sim.countRecords(text) >= n; }, 5s);
}

bool pumpUntilLine(TestServerProcess& server, const std::string& text) {
    return testsupport::pumpUntil([&] { return server.indexOf(text) >= 0; }, 5s);
}

}  // namespace

TEST(BridgeLink, UsedDeviceCarriesTrafficBothWaysAndStopUsingDetachesIt) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--print-requests", "--device-ext", "address=5,vid=0781,pid=5581"}));
    SimProcess sim;
    Bridge bridge(sim);
    bridge.connect(server, 21);

    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 21));
    ASSERT_TRUE(pumpUntilRecord(sim, "ATTACH local=4 speed=2"));
    EXPECT_EQ(sim.countRecords("RX type=39 address=4"), 1);
    EXPECT_EQ(bridge.driver->getBindingsCount(), 1);

    sim.command("request 4 13 8");
    ASSERT_TRUE(pumpUntilLine(server, "REQ type=13 address=5 "));
    ASSERT_TRUE(pumpUntilRecord(sim, "RX type=14 address=4 dataLen=8"));
    sim.command("request 4 36 16");  // isochronous: retyped for this 6.2.1 server
    ASSERT_TRUE(pumpUntilLine(server, "REQ type=77 address=5 "));

    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(5, 21));
    ASSERT_TRUE(pumpUntilLine(server, "REQ type=35 address=5 "));
    ASSERT_TRUE(pumpUntilRecord(sim, "DETACH local=4"));
    // The bridge notes the detachment just after sending the answer on: the driver may show it first.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return bridge.driver->getBindingsCount() == 0; }, 5s));
}

TEST(BridgeLink, ClosingTheServerConnectionDetachesItsDevices) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--device-ext", "address=8,vid=1,pid=2", "--device-ext", "address=9,vid=1,pid=3"}));
    SimProcess sim;
    Bridge bridge(sim);
    bridge.connect(server, 22);
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(8, 22));
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(9, 22));
    ASSERT_TRUE(pumpUntilRecord(sim, "ATTACH", 2));
    bridge.connection->requestClose();
    ASSERT_TRUE(pumpUntilRecord(sim, "DETACH", 2));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return bridge.driver->getBindingsCount() == 0; }));
}

// The bridge asks for a connection's sender once and sends every message through it (the server version
// for retyping included); once the connection is gone the kept sender refuses, the bridge asks again and
// drops the message: nothing reaches a deleted connection.
TEST(BridgeLink, TheBridgeKeepsOneSenderPerConnectionAndDropsItWithTheConnection) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--print-requests", "--device-ext", "address=5,vid=0781,pid=5581"}));
    SimProcess sim;
    Bridge bridge(sim);
    bridge.connect(server, 23);
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 23));
    ASSERT_TRUE(pumpUntilRecord(sim, "ATTACH local=4 speed=2"));
    for (int i = 0; i < 3; ++i) sim.command("request 4 13 8");
    sim.command("request 4 36 16");  // isochronous: retyped by the version the sender holds (6.2.1)
    ASSERT_TRUE(pumpUntilLine(server, "REQ type=77 address=5 "));
    ASSERT_TRUE(pumpUntilRecord(sim, "RX type=14 address=4 dataLen=8", 3));
    EXPECT_EQ(bridge.link.senderLookups.load(), 1) << "one lookup for every message of the connection";

    std::shared_ptr<ConnectionSender> kept = bridge.connection->sender();
    bridge.link.connections.clear();
    bridge.connection.reset();
    EXPECT_TRUE(kept->gone());
    MessagePtr late = Message::allocate(MSG_CTRL_TRANSFER, 0);
    EXPECT_EQ(kept->trySend(std::move(late), 0ms), LinkSender::Result::Gone) << "the caller keeps the message";
    EXPECT_TRUE(late);
    // For the deleted connection's device: asked again, dropped. The events are not pumped meanwhile, so
    // the closed connection's addresses are still in the bridge's table.
    sim.command("request 4 13 8");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (bridge.link.senderLookups.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(bridge.link.senderLookups.load(), 2);
}
