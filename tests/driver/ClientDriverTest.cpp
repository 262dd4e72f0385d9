/*
 * Exercises ClientDriver, which stands between the driver and the server connections, with a
 * CapturingServerLink on the server side and a FakeApplication for configuration. Connection 1 is
 * declared at version 6.2.1. Requests from the driver are handed in through handleDriverRxMsg and
 * read back from the link in the order they were sent. What the bridge queues for the driver is
 * taken with driverTxBlockingTake, since no transmit thread runs. Bus events reach their handlers
 * only when pumpPending runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

#include "driver/CapturingServerLink.h"
#include "driver/ClientDriver.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ComPortAddedPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "link/MessageFields.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"

namespace {

// Exposes the bridge's protected state for set-up.
class TestableDriver : public ClientDriver {
public:
    using ClientDriver::ClientDriver;
    void attach(uint16_t connectionId, uint32_t address) {
        std::lock_guard<std::mutex> lock(attachedDevicesMutex);
        // The 0 stored with the device key is the tag that the COM port test's first event carries
        // and matches.
        attachedDevices.emplace(LocalAddressTable::deviceKey(connectionId, address), 0);
    }
    // Counts calls instead of shutting down, so the shutdown-request test can see how many times
    // it ran.
    void shutdown() override { ++shutdowns; }
    int shutdowns = 0;
};

MessagePtr request(uint8_t type, uint32_t address, uint32_t dataLen = 0) {
    MessagePtr m = Message::allocate(type, dataLen);
    m->address = address;
    // Each parameter and the context get distinct values, so an answer built from a request shows
    // which fields it copies and which it clears.
    m->usbParam1 = 11;
    m->usbParam2 = 22;
    m->usbParam3 = 33;
    m->usbParam4 = 44;
    m->usbContext = 0x1122334455667788ull;
    return m;
}

// Takes every queued record (the bridge has no transmit thread here).
std::vector<QualifiedMsg> drain(ClientDriver& driver) {
    std::vector<QualifiedMsg> out;
    // A zero timeout returns at once on an empty queue, so the loop ends when nothing is left.
    while (std::optional<QualifiedMsg> r = driver.driverTxBlockingTake(std::chrono::milliseconds(0)))
        out.push_back(std::move(*r));
    return out;
}

// Clearing the vector drops the records along with the messages they hold.
void release(std::vector<QualifiedMsg>& records) { records.clear(); }

class ClientDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureApp();
        // Only declared connections get a sender from the link; any other id gets none, so its
        // messages cannot go out.
        link.addConnection(1, 6, 2, 1);
    }
    FakeApplication app;
    CapturingServerLink link;
};

}  // namespace

TEST_F(ClientDriverTest, DriverRequestsGoUnchangedToTheirServer) {
    TestableDriver driver(&app, false, &link);
    const uint8_t forwarded[] = {13, 18, 20, 22, 26, 33, 35, 59, 70, 72, 74};
    for (uint8_t type : forwarded) driver.handleDriverRxMsg(request(type, 42, 3), 1);
    // Type, address and length each arrive as they were sent, all on connection 1.
    ASSERT_EQ(link.count(), sizeof forwarded);
    for (size_t i = 0; i < sizeof forwarded; ++i) {
        uint16_t connectionId = 0;
        MSG_HEADER* m = link.at(i, &connectionId);
        EXPECT_EQ(+m->type, forwarded[i]);
        EXPECT_EQ(+m->address, 42u);
        EXPECT_EQ(+m->dataLen, 3u);
        EXPECT_EQ(connectionId, 1);
    }
}

TEST_F(ClientDriverTest, MessagesWithoutHandlerOrConnectionAreFreed) {
    LogCapture log;
    TestableDriver driver(&app, false, &link);
    // Types without a handler send nothing; the log names the unhandled type.
    for (uint8_t type : {0, 7, 14, 39, 46, 254, 255}) driver.handleDriverRxMsg(request(type, 42), 1);
    EXPECT_EQ(link.count(), 0u);
    EXPECT_TRUE(log.contains("ClientDriver no handler function for msg 255"));
    EXPECT_TRUE(log.contains("ClientDriver no handler function for msg 39"));
    // Connection 9 was never declared, so the link has no sender for it and the request is
    // dropped.
    driver.handleDriverRxMsg(request(MSG_CTRL_TRANSFER, 42), 9);  // no such connection
    driver.handleDriverRxMsg(request(MSG_CTRL_TRANSFER, 0), 0);   // address that expanded to nothing
    driver.handleDriverRxMsg(request(MSG_ISO_TRANSFER, 42), 9);
    EXPECT_EQ(link.count(), 0u);
}

TEST_F(ClientDriverTest, RequestsAreRetypedForOlderServersByOrderedVersion) {
    struct Case {
        uint8_t major, minor, revision, request, sent;
    } cases[] = {
        {3, 8, 0, 36, 77}, {3, 7, 9, 36, 36}, {4, 0, 0, 77, 77}, {2, 9, 9, 36, 36},
        {1, 8, 1, 50, 26}, {1, 8, 2, 50, 50}, {1, 7, 5, 50, 26}, {0, 9, 9, 50, 26}, {2, 0, 0, 50, 50},
        {1, 8, 1, 51, 22}, {1, 8, 7, 51, 22}, {1, 8, 8, 51, 51}, {1, 7, 9, 51, 22}, {2, 0, 0, 51, 51},
    };
    TestableDriver driver(&app, false, &link);
    // Each case gets its own connection id from 100, so each carries its own version and its
    // message lands at the same index in the link.
    uint16_t id = 100;
    for (const Case& c : cases) {
        link.addConnection(id, c.major, c.minor, c.revision);
        // The driver always sends 36; a 77 in the table only marks that case's expected result.
        driver.handleDriverRxMsg(request(c.request == 77 ? 36 : c.request, 5), id++);
    }
    ASSERT_EQ(link.count(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < link.count(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(+link.at(i)->type, c.sent) << int(c.major) << "." << int(c.minor) << "." << int(c.revision)
                                            << " request " << int(c.request);
    }
}

TEST_F(ClientDriverTest, EndpointResetIsAnsweredLocallyWhenIsoIsOptimized) {
    app.set("/General/OptimizeIso", "1");
    TestableDriver driver(&app, false, &link);
    // Connection 1 has a server: the reset is forwarded and also answered at once with status 0.
    driver.handleDriverRxMsg(request(MSG_RESET_EP, 42), 1);   // the server takes it
    // Connection 77 has no server: nothing is forwarded, but the abort is still answered, with
    // status -19, and the answer is queued for connection 77.
    driver.handleDriverRxMsg(request(MSG_ABORT_EP, 43), 77);  // no such connection
    ASSERT_EQ(link.count(), 1u);
    EXPECT_EQ(+link.at(0)->type, MSG_RESET_EP);
    std::vector<QualifiedMsg> acks = drain(driver);
    ASSERT_EQ(acks.size(), 2u);
    const int32_t expectedStatus[] = {0, -19};
    const uint8_t expectedType[] = {MSG_RESET_EP_ACK, MSG_ABORT_EP_ACK};
    for (size_t i = 0; i < 2; ++i) {
        const MSG_HEADER* ack = acks[i].msg.get();
        EXPECT_EQ(+ack->type, expectedType[i]);
        EXPECT_EQ(+ack->dataLen, 4u);
        // The answer clears the first parameter and keeps the second, the fourth and the context
        // of the request.
        EXPECT_EQ(+ack->usbParam1, 0u);
        EXPECT_EQ(+ack->usbParam2, 22u);
        EXPECT_EQ(+ack->usbParam4, 44u);
        EXPECT_EQ(+ack->usbContext, 0x1122334455667788ull);
        EXPECT_EQ(+ack->address, 42u + i);
        EXPECT_EQ(int32_t(MessageFields::readU32(Message::data(ack))), expectedStatus[i]);
    }
    EXPECT_EQ(acks[1].connectionId, 77);
    release(acks);
}

TEST_F(ClientDriverTest, EndpointResetIsForwardedWhenIsoIsNotOptimized) {
    TestableDriver driver(&app, false, &link);
    driver.handleDriverRxMsg(request(MSG_RESET_EP, 42), 1);
    EXPECT_EQ(link.count(), 1u);
    // Without the setting the reset only goes to the server and no answer is queued.
    EXPECT_EQ(driver.queuedCount(), 0u);
}

TEST_F(ClientDriverTest, HubLoginAnswerGivesTheDriverVersion) {
    TestableDriver driver(&app, false, &link);
    EXPECT_EQ(driver.getDriverVersion(), ClientDriver::unknownDriverVersion);
    // A one-byte answer sets the version to 0; a version is taken from byte 1 only when the answer
    // carries it.
    driver.handleDriverRxMsg(Message::allocate(MSG_HUB_LOGIN_ACK, 1), QualifiedMsg::hubConnectionId);
    EXPECT_EQ(driver.getDriverVersion(), 0);  // too short to carry a version: never taken as a match
    MessagePtr ack = Message::allocate(MSG_HUB_LOGIN_ACK, 2);
    Message::data(ack)[1] = 2;
    driver.handleDriverRxMsg(std::move(ack), QualifiedMsg::hubConnectionId);
    EXPECT_EQ(driver.getDriverVersion(), 2);
}

TEST_F(ClientDriverTest, ClosedConnectionDetachesItsDevicesThenMarksTheRemoval) {
    TestableDriver driver(&app, false, &link);
    driver.attach(1, 10);
    driver.attach(1, 11);
    driver.attach(2, 10);
    ConnectionEvent closed;
    closed.connectionId = 1;
    closed.state = 8;
    // Closing connection 1 queues an unbind for each of its two devices, then a removal marker for
    // it.
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(closed);
    ConnectionEvent other;
    other.connectionId = 3;
    other.state = 8;  // no devices attached: still the removal marker
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(other);
    ConnectionEvent loggedIn;
    loggedIn.connectionId = 2;
    loggedIn.state = 3;
    // The logged-in state of connection 2 queues nothing and leaves its device attached.
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(loggedIn);
    testsupport::pumpPending();

    std::vector<QualifiedMsg> queued = drain(driver);
    // Two unbinds plus two removal markers, in posting order; the unbinds are compared as a set
    // because their order is not fixed.
    ASSERT_EQ(queued.size(), 4u);
    std::set<uint32_t> detached;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(+queued[i].msg->type, MSG_DEVICE_UNBIND_ACK);
        EXPECT_EQ(+queued[i].msg->dataLen, 0u);
        EXPECT_EQ(queued[i].connectionId, 1);
        detached.insert(+queued[i].msg->address);
    }
    EXPECT_EQ(detached, (std::set<uint32_t>{10, 11}));
    EXPECT_EQ(+queued[2].msg->type, MSG_REMOVE_CONNECTION);
    EXPECT_EQ(+queued[2].msg->address, 1u);
    EXPECT_EQ(+queued[3].msg->type, MSG_REMOVE_CONNECTION);
    EXPECT_EQ(+queued[3].msg->address, 3u);
    // Only connection 2's device is still attached.
    EXPECT_EQ(driver.getBindingsCount(), 1);
    release(queued);
}

TEST_F(ClientDriverTest, SerialPortOfAnAttachedDeviceIsReported) {
    TestableDriver driver(&app, false, &link);
    driver.attach(4, 99);
    std::vector<AddressConnIdStringPayload> bound;
    struct Sink : wxEvtHandler {
        std::vector<AddressConnIdStringPayload>* out;
        // Collects every EVT_COM_PORT_BOUND payload posted while it is bound.
        void on(wxThreadEvent& e) {
            if (auto p = Bus::payloadOf<EVT_COM_PORT_BOUND>(e)) out->push_back(*p);
        }
    } sink;
    sink.out = &bound;
    Bus::bind<EVT_COM_PORT_BOUND>(&sink, &Sink::on);
    Bus::post<EVT_COM_PORT_ADDED>(ComPortAddedPayload("/dev/cu.usbserial", 0));
    Bus::post<EVT_COM_PORT_ADDED>(ComPortAddedPayload("/dev/cu.other", 5));  // no device has that tag
    testsupport::pumpPending();
    // Unbound before the test ends, so the bus keeps no pointer to the stack object.
    Bus::unbind<EVT_COM_PORT_BOUND>(&sink, &Sink::on);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].address, 99u);
    EXPECT_EQ(bound[0].connectionId, 4);
    EXPECT_EQ(bound[0].string, "/dev/cu.usbserial");
}

TEST_F(ClientDriverTest, ShutdownRequestShutsDownThenPassesToTheConnectionManager) {
    TestableDriver driver(&app, false, &link);
    bool managerAsked = false;
    struct Sink : wxEvtHandler {
        bool* flag;
        void on(wxThreadEvent&) { *flag = true; }
    } sink;
    sink.flag = &managerAsked;
    Bus::bind<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>(&sink, &Sink::on);
    Bus::postSignal<EVT_CLIENT_DRIVER_SHUTDOWN_REQUEST>();
    Bus::postSignal<EVT_CLIENT_DRIVER_SHUTDOWN_REQUEST>();  // unbound after the first: no second shutdown
    testsupport::pumpPending();
    Bus::unbind<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>(&sink, &Sink::on);
    EXPECT_EQ(driver.shutdowns, 1);
    EXPECT_TRUE(managerAsked);
}

TEST_F(ClientDriverTest, QueueKeepsOrderAndTakeWaitsOnlyAsLongAsAsked) {
    TestableDriver driver(&app, false, &link);
    // Records queued with queueTx come out first in, first out.
    for (uint32_t i = 1; i <= 3; ++i) driver.queueTx(request(MSG_CTRL_TRANSFER_ACK, i), 1);
    std::vector<QualifiedMsg> queued = drain(driver);
    ASSERT_EQ(queued.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(+queued[i].msg->address, i + 1);
    release(queued);
    const auto start = std::chrono::steady_clock::now();
    // On an empty queue a take waits out its full timeout, here at least 20 ms, then returns
    // nothing.
    EXPECT_FALSE(driver.driverTxBlockingTake(std::chrono::milliseconds(20)).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    driver.queueTx(request(MSG_CTRL_TRANSFER_ACK, 1), 1);  // left queued: freed by the destructor
}

// A large answer goes after the smaller ones queued for the driver, so another device's answers never wait
// behind it (only behind one being sent); what its own connection hands in afterwards stays behind it, and
// once it has gone that connection's answers are ordinary again.
TEST_F(ClientDriverTest, ALargeAnswerGoesAfterOtherConnectionsAnswersAndItsOwnConnectionsStayBehindIt) {
    TestableDriver driver(&app, false, &link);
    // bulkFromBytes is the limit: an answer of exactly that many bytes counts as large, one 64
    // bytes shorter does not.
    const uint32_t large = uint32_t(ClientDriver::bulkFromBytes);
    driver.tx(request(MSG_DRIVER_REPLY_19, 1, large), 1);
    driver.tx(request(MSG_DRIVER_REPLY_19, 2, 8), 2);
    driver.tx(request(MSG_DRIVER_REPLY_19, 3, 8), 1);            // behind its connection's large answer
    driver.queueTx(request(MSG_DEVICE_UNBIND_ACK, 4), 1);        // so is the bridge's own record for it
    driver.tx(request(MSG_DRIVER_REPLY_19, 5, large - 64), 2);  // not large: as any answer
    driver.tx(request(MSG_DRIVER_REPLY_19, 6, 8), 2);
    std::vector<QualifiedMsg> taken = drain(driver);
    std::vector<uint32_t> order;
    for (const QualifiedMsg& record : taken) order.push_back(uint32_t(record.msg->address));
    // Traced: 1 is large, so it goes to the back. 3 and the unbind record 4 belong to connection 1
    // and stay behind 1. Connection 2's answers 2, 5 and 6 go first in their own order.
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 6, 1, 3, 4}));
    driver.tx(request(MSG_DRIVER_REPLY_19, 7, 8), 2);
    driver.tx(request(MSG_DRIVER_REPLY_19, 8, 8), 1);  // its large answer has gone: queued as any
    taken = drain(driver);
    order.clear();
    for (const QualifiedMsg& record : taken) order.push_back(uint32_t(record.msg->address));
    // Once 1 has been taken, connection 1 is ordinary again, so 7 and 8 keep the order they were
    // handed in.
    EXPECT_EQ(order, (std::vector<uint32_t>{7, 8}));
}

TEST(ClientDriverMessages, BuiltMessagesHaveTheirLayout) {
    MessagePtr login(ClientDriver::generateHubLoginMsg());
    EXPECT_EQ(+login->type, MSG_HUB_LOGIN);
    EXPECT_EQ(+login->dataLen, 0u);
    MessagePtr logout(ClientDriver::generateHubLogoutMsg());
    EXPECT_EQ(+logout->type, MSG_HUB_LOGOUT);
    MessagePtr command(ClientDriver::generateDriverCommandMsg("reset all"));
    EXPECT_EQ(+command->type, MSG_DRIVER_COMMAND);
    // Nine characters plus the terminator give 10 bytes.
    ASSERT_EQ(+command->dataLen, 10u);
    EXPECT_EQ(0, memcmp(Message::data(command.get()), "reset all", 10));
    MessagePtr debug(ClientDriver::generateSetDebugLevelMsg(1, wxString('7', 40)));
    // The size is fixed at 66 bytes; the first argument goes in data byte 0 and the level string
    // starts at byte 32.
    ASSERT_EQ(Message::totalSize(debug.get()), 66u);
    EXPECT_EQ(Message::data(debug.get())[0], 1);
    EXPECT_EQ(Message::data(debug.get())[32], '7');  // 32 marker bytes, no terminator
    // The full 32-bit address is kept and no data is attached.
    MessagePtr detach(ClientDriver::generateDeviceDetachMsg(0xDEADBEEF));
    EXPECT_EQ(+detach->type, MSG_DEVICE_UNBIND_ACK);
    EXPECT_EQ(+detach->address, 0xDEADBEEFu);
    EXPECT_EQ(+detach->dataLen, 0u);
}
