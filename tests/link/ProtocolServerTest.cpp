// The protocol handler on real connections to the test USB server on loopback: the device list after
// login, bind / unbind / password answers, time in use, USB answers towards the driver, and requests that
// reach only the addressed server when two servers are connected.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/BindAckEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/UnbindAckEvent.h"
#include "link/Connection.h"
#include "link/ProtocolHandler.h"
#include "link/ProtocolTestDoubles.h"
#include "link/TCPTransport.h"
#include "link/RequestRouter.h"
#include "support/ConnectionRequests.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"
#include "link/DriverSinkSlot.h"

using namespace std::chrono_literals;

namespace {
// The client side: bus recorder, driver stand-in and the connections to the test servers.
struct Client {
    // The wx app must exist before the recorder binds to the bus, and events still queued from
    // earlier work are handled before recording starts.
    Client() {
        testsupport::ensureApp();
        testsupport::pumpPending();
        recorder.listen<EVT_DEVICE_STATE_CHANGE, EVT_BIND_ACK, EVT_UNBIND_ACK, EVT_REQUEST_BIND_TRY_AGAIN,
                        EVT_DISPLAY_COALESCABLE_MESSAGE_BOX, EVT_REQUEST_USE_DEVICE, EVT_GET_TIME_IN_USE_ACK>();
        // The router asks for the handlers on every use, so connections added later by connect are
        // included.
        router = std::make_unique<RequestRouter>([this] { return testsupport::requestHandlersOf(connections); });
    }
    ~Client() {
        // Connections are destroyed first, while the app and driver slot they point to still
        // exist. The pump then handles the events their shutdown posted.
        for (auto& connection : connections) connection.reset();
        testsupport::pumpPending();
    }
    // Connects to `server` as connection `id` and waits until its protocol handler exists.
    Connection* connect(TestServerProcess& server, uint16_t id) {
        // Each connection gets the shared driver slot, so USB answers for bound devices reach the
        // RecordingDriver.
        connections.push_back(std::make_unique<Connection>(
            std::make_unique<TCPTransport>(-1, &app, "127.0.0.1", server.port(), false), &app, "found", id,
            Connection::Shared{&driverSlot}));
        Connection* connection = connections.back().get();
        // The protocol handler exists only once the connection has come up, so the bus is pumped
        // until it appears or 5 s pass.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return connection->getProtocolHandler() != nullptr; }, 5s));
        return connection;
    }
    // True once at least `count` events of `id` have been recorded, pumping the bus for up to 5 s.
    bool waitFor(int id, size_t count = 1) {
        return testsupport::pumpUntil([&] { return recorder.count(id) >= count; }, 5s);
    }
    template <int Id>
    typename Bus::PayloadOf<Id> at(size_t index) const {
        // Returns the index-th recorded event of Id, oldest first; at() throws when fewer events
        // were recorded.
        return *Bus::payloadOf<Id>(*recorder.of(Id).at(index));
    }

    LogCapture log;
    // The connections hold pointers to the app and the driver slot, and declaring these first
    // means they are destroyed after the connections.
    FakeApplication app;
    RecordingDriver driver;
    DriverSinkSlot driverSlot{&driver};
    ProtocolBusRecorder recorder;
    std::vector<std::unique_ptr<Connection>> connections;
    std::unique_ptr<RequestRouter> router;  // bound after the recorder, so it sees the events first
};

// Waits for a server line while the bus runs (the request may still be waiting on the bus).
bool waitForServerLine(TestServerProcess& server, const std::string& text) {
    // indexOf returns -1 until the server has printed the text.
    return testsupport::pumpUntil([&] { return server.indexOf(text) >= 0; }, 5s);
}

}  // namespace

TEST(ProtocolServer, DeviceListAfterLoginBecomesDeviceEvents) {
    TestServerProcess server;
    // Device 5 has full details and a hidden client, while device 6 is reported with state 0.
    ASSERT_TRUE(server.start({"--print-requests", "--serial", "SER-LIST", "--device-ext",
                              "address=5,vid=0781,pid=5581,vendor=Acme,product=Stick,nickname=Backup,serial=SN-77,"
                              "configs=1,interfaces=2,class=8,subclass=6,protocol=80,clientId=Jo (jo),"
                              "clientHost=jos-mac,hide=1",
                              "--device-ext", "address=6,vid=1,pid=2,state=0,len=226"}));
    Client client;
    client.connect(server, 31);
    // The device list follows the request the client sends after login, which the server prints.
    ASSERT_TRUE(waitForServerLine(server, "REQ type=9 address=0 data="));
    ASSERT_TRUE(client.waitFor(EVT_DEVICE_STATE_CHANGE, 2));
    // The --device-ext fields arrive unchanged. The server name, interface name and UUID are not
    // set by these arguments, and connectionId is the one given to connect.
    const DeviceEvent e = client.at<EVT_DEVICE_STATE_CHANGE>(0);
    EXPECT_EQ(e.address, 5u);
    EXPECT_EQ(e.idVendor, 0x0781);
    EXPECT_EQ(e.idProduct, 0x5581);
    EXPECT_EQ(e.vendor, "Acme");
    EXPECT_EQ(e.product, "Stick");
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(e.nickname, "Backup");
    EXPECT_EQ(e.deviceSerial, "SN-77");
    EXPECT_EQ(e.numConfigurations, 1);
    EXPECT_EQ(e.numInterfacesInFirstConfiguration, 2);
    EXPECT_EQ(e.firstInterfaceClass, 8);
    EXPECT_EQ(e.firstInterfaceSubClass, 6);
    EXPECT_EQ(e.firstInterfaceProtocol, 80);
    EXPECT_EQ(e.clientId, "Jo (jo)");
    EXPECT_EQ(e.boundClientHostname, "jos-mac");
    EXPECT_TRUE(e.hideClientInfo);
    EXPECT_EQ(e.connectionId, 31);
    EXPECT_EQ(e.serverSerial, "SER-LIST");
    EXPECT_EQ(e.serverName, "Test Hub");
    EXPECT_EQ(e.serverInterfaceName, "lo");
    EXPECT_EQ(e.connectionUUID[0], 0xA0);
    EXPECT_EQ(e.connectionUUID[15], 0xAF);
    // The second device carries only its address and state 0, with no serial.
    const DeviceEvent gone = client.at<EVT_DEVICE_STATE_CHANGE>(1);
    EXPECT_EQ(gone.address, 6u);
    EXPECT_EQ(gone.state, 0);
    EXPECT_TRUE(gone.deviceSerial.empty());
    // The shared mass-storage device is known to the handler for the descriptor rewrite.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return client.connections[0]->getProtocolHandler()->isMassStorage(5); }));
}

TEST(ProtocolServer, BindAndUnbindAnswersMapToTheirResults) {
    std::vector<std::string> args;
    // Six plain devices, at addresses 1 to 6.
    for (int address = 1; address <= 6; ++address)
        args.insert(args.end(), {"--device-ext", "address=" + std::to_string(address) + ",vid=1,pid=2"});
    // Addresses 2 to 6 get scripted bind answers, and device 1 binds normally.
    args.insert(args.end(), {"--bind-result", "2:-1", "--bind-result", "3:-6", "--bind-result", "4:-7",
                             "--bind-result", "5:-8", "--bind-result", "6:5", "--unbind-result", "2:-1",
                             "--unbind-result", "6:2"});
    args.push_back("--print-requests");
    TestServerProcess server;
    ASSERT_TRUE(server.start(args));
    Client client;
    Connection* connection = client.connect(server, 32);
    // Posts one use request per device, all to connection 32.
    for (uint32_t address = 1; address <= 6; ++address)
        Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(address, 32));
    // Six requests give five acknowledgements and one try-again event.
    ASSERT_TRUE(client.waitFor(EVT_BIND_ACK, 5));
    ASSERT_TRUE(client.waitFor(EVT_REQUEST_BIND_TRY_AGAIN));
    // The server's lines reach the test through its reader thread, possibly after the answers did.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return server.countLines("REQ type=25 ") >= 6; }, 5s));
    EXPECT_EQ(server.countLines("REQ type=25 "), 6);
    // The server's codes are mapped, traced by address: 1 (default) gives 0, 2 (-1) gives 1, 4
    // (-7) gives 6, 5 (-8) gives 7 and 6 (5) gives 4. Address 3 (-6) gets no acknowledgement, only
    // the try-again event checked below.
    const std::pair<uint32_t, int32_t> expected[] = {{1, 0}, {2, 1}, {4, 6}, {5, 7}, {6, 4}};
    for (size_t i = 0; i < 5; ++i) {
        const BindAckEvent ack = client.at<EVT_BIND_ACK>(i);
        EXPECT_EQ(ack.address, expected[i].first);
        EXPECT_EQ(ack.result, expected[i].second) << ack.address;
        EXPECT_EQ(ack.connectionId, 32);
    }
    EXPECT_EQ(client.at<EVT_REQUEST_BIND_TRY_AGAIN>(0).address, 3u);
    // Only the bound device's answer went to the driver; its USB answers follow it there, in order. The
    // answer for device 2 (its bind failed) comes first on the link, and never reaches the driver.
    auto ctrlFor = [](uint32_t address, uint8_t marker) {
        // Builds a 24-byte control transfer with a marker at byte 4. The marker comes back in the
        // answer, so the order of answers can be checked.
        MessagePtr m = Message::allocate(MSG_CTRL_TRANSFER, 24);
        m->address = address;
        Message::data(m)[4] = marker;
        return m;
    };
    // Device 2 is sent first, so its answer precedes device 1's on the link.
    connection->tx(ctrlFor(2, 9));
    connection->tx(ctrlFor(1, 1));
    connection->tx(ctrlFor(1, 2));
    // Three messages: device 1's bind acknowledgement and its two transfer answers.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return client.driver.received().size() == 3; }, 5s));
    const auto driven = client.driver.received();
    EXPECT_EQ(driven[0].type, MSG_DEVICE_BIND_ACK);
    EXPECT_EQ(driven[0].address, 1u);
    EXPECT_EQ(driven[0].connectionId, 32);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(driven[i].type, MSG_CTRL_TRANSFER_ACK);
        EXPECT_EQ(driven[i].address, 1u);
        ASSERT_EQ(driven[i].data.size(), 24u);
        // Markers 1 and 2 land at indexes 1 and 2.
        EXPECT_EQ(driven[i].data[4], i) << "the bound device's answers keep their order";
    }
    EXPECT_TRUE(client.log.contains("MSG_CTRL_TRANSFER_ACK for device 2 dropped: the device is not bound"));

    // Scripted unbind answers: device 2 gets -1 and device 6 gets 2, while device 1 is unscripted.
    for (uint32_t address : {1u, 2u, 6u}) Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(address, 32));
    // Two acknowledgements arrive, for devices 1 and 6; device 2's -1 becomes a message box
    // instead.
    ASSERT_TRUE(client.waitFor(EVT_UNBIND_ACK, 2));
    ASSERT_TRUE(client.waitFor(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX));
    EXPECT_EQ(client.at<EVT_UNBIND_ACK>(0).address, 1u);
    EXPECT_EQ(client.at<EVT_UNBIND_ACK>(0).result, 0);
    EXPECT_EQ(client.at<EVT_UNBIND_ACK>(1).address, 6u);
    EXPECT_EQ(client.at<EVT_UNBIND_ACK>(1).result, 2);
    EXPECT_EQ(client.at<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(0).text, "There was an error unsharing this device");
    // The driver is told before each stop, in posting order, including device 2, whose bind had
    // failed.
    EXPECT_EQ(client.driver.beforeStop(), (std::vector<uint32_t>{1, 2, 6}));
}

TEST(ProtocolServer, DevicePasswordIsSentAsDigestAndTheAcknowledgementRepeatsTheUseRequest) {
    TestServerProcess server;
    // e8636ea0... is the MD5 of "geheim" (computed independently).
    ASSERT_TRUE(server.start({"--print-requests", "--device-ext", "address=7,vid=1,pid=2", "--password",
                              "7:e8636ea013e682faf61f56ce1cb1ab5c"}));
    Client client;
    client.connect(server, 33);
    // Stands in for the core: a repeated use request becomes a use request to the server.
    struct Repeater {
        // Skip lets the recorder, which is also bound to this event, record it too.
        void onRequestUse(wxThreadEvent& event) {
            event.Skip();
            if (auto p = Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(event)) Bus::post<EVT_PERFORM_USE_DEVICE>(*p);
        }
    } repeater;
    Bus::bind<EVT_REQUEST_USE_DEVICE>(&repeater, &Repeater::onRequestUse);
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(7, 33));
    ASSERT_TRUE(client.waitFor(EVT_BIND_ACK));
    EXPECT_EQ(client.at<EVT_BIND_ACK>(0).result, 6);  // password required
    // Only the part after the backslash is hashed, and the server's line shows the digest matched
    // and the DOMAIN prefix it received.
    Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(7, 33, "DOMAIN\\geheim"));
    ASSERT_TRUE(waitForServerLine(server, "PASSWORD address=7 ok=1 prefix=DOMAIN"));
    // The password's acknowledgement raises a use request, which the repeater turns into a second
    // use request; this second bind acknowledgement answers it.
    ASSERT_TRUE(client.waitFor(EVT_BIND_ACK, 2));
    // Unbinds before the stack-allocated repeater goes out of scope, so the bus keeps no pointer
    // to it.
    Bus::unbind<EVT_REQUEST_USE_DEVICE>(&repeater, &Repeater::onRequestUse);
    EXPECT_EQ(client.at<EVT_REQUEST_USE_DEVICE>(0).address, 7u);
    EXPECT_EQ(client.at<EVT_BIND_ACK>(1).result, 0);
    // The digest is sent exactly once, and the server prints its characters hex-encoded.
    EXPECT_EQ(server.countLines("REQ type=66 address=7 data=" + std::string("6538363336656130") /* "e8636ea0" */), 1);
    // Only the successful bind reaches the driver; the password-required answer does not.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return client.driver.received().size() == 1; }, 5s));
    EXPECT_EQ(client.driver.received()[0].type, MSG_DEVICE_BIND_ACK);
}

TEST(ProtocolServer, RequestsReachOnlyTheAddressedServer) {
    TestServerProcess a, b;
    // Both servers share device address 5 but differ in serial and time in use, so the answer
    // shows which server replied.
    ASSERT_TRUE(a.start({"--print-requests", "--serial", "SER-A", "--time-in-use", "11", "--device-ext", "address=5,vid=1,pid=2"}));
    ASSERT_TRUE(b.start({"--print-requests", "--serial", "SER-B", "--time-in-use", "3600", "--device-ext", "address=5,vid=1,pid=2"}));
    Client client;
    client.connect(a, 41);
    client.connect(b, 42);
    // Every request below targets connection 42, serial SER-B, or b's host and port.
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 42));
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(5, 42));
    Bus::post<EVT_SET_DEVICE_NICKNAME>(SetDeviceNicknamePayload(5, 42, 1, 2, "", "nick"));
    Bus::post<EVT_IGNORE_DEVICE>(IgnoreDevicePayload(1, 2, 42, "", false));
    Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(5, 42, ""));
    // Renames by serial, matched against each connection's server serial.
    Bus::post<EVT_PERFORM_RENAME_SERVER>(RenameServerPayload("SER-B", "by-serial"));
    // Renames by host and port, matched against b's address.
    Bus::post<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(RenameServerByHostnamePortEvent("127.0.0.1", b.port(), "by-host"));
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload("SER-B"));
    ASSERT_TRUE(client.waitFor(EVT_GET_TIME_IN_USE_ACK));
    ASSERT_TRUE(waitForServerLine(b, "REQ type=64 "));
    // A last request to the first server: anything sent to it before has arrived when this has.
    Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(5, 41, ""));
    ASSERT_TRUE(waitForServerLine(a, "REQ type=81 "));
    // Each request type reached b exactly once, while a saw only the final time-in-use request,
    // type 81.
    for (int type : {25, 35, 42, 61, 81, 64}) {
        EXPECT_EQ(b.countLines("REQ type=" + std::to_string(type) + " "), 1) << type;
        EXPECT_EQ(a.countLines("REQ type=" + std::to_string(type) + " "), type == 81 ? 1 : 0) << type;
    }
    // Both renames arrive on b as type 40, and one of them carries the by-host text.
    EXPECT_EQ(b.countLines("REQ type=40 "), 2);
    EXPECT_EQ(a.countLines("REQ type=40 "), 0);
    EXPECT_EQ(b.countLines("REQ type=40 address=0 data=" + std::string("62792d686f7374")), 1);  // "by-host"
    const GetTimeInUseAckPayload time = client.at<EVT_GET_TIME_IN_USE_ACK>(0);
    EXPECT_EQ(time.connectionId, 42);
    EXPECT_EQ(time.address, 5u);
    // 3600 is b's scripted time, not a's 11.
    EXPECT_EQ(time.timeInUse, 3600);
}
