// The protocol handler with a recording peer and driver: dispatch of server messages into events and
// driver hand-overs, the request events (through the request router), the per-connection addressing and
// the malformed-message table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <initializer_list>
#include <memory>
#include <vector>
#include <string>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/BindAckEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/EncryptedRequest.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/PortPowerControlPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleNexlumePayload.h"
#include "foundation/UnbindAckEvent.h"
#include "link/EncodedFrame.h"
#include "link/FrameWriter.h"
#include "link/MessageFields.h"
#include "link/ProtocolHandler.h"
#include "link/ProtocolTestDoubles.h"
#include "link/RequestRouter.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"
#include "link/DriverSinkSlot.h"

using namespace std::chrono_literals;

namespace {
MessagePtr serverMsg(uint8_t type, uint32_t dataLen, uint32_t address = 0) {
    MessagePtr m = Message::allocate(type, dataLen);
    m->address = address;
    return m;
}

MessagePtr resultMsg(uint8_t type, uint32_t address, int32_t result) {
    MessagePtr m = serverMsg(type, 4, address);
    MessageFields::writeU32(Message::data(m), uint32_t(result));
    return m;
}

MessagePtr timeInUseMsg(uint32_t address, int64_t seconds) {
    MessagePtr m = serverMsg(MSG_GET_TIME_IN_USE_ACK, 8, address);
    MessageFields::writeU32(Message::data(m), uint32_t(uint64_t(seconds)));
    MessageFields::writeU32(Message::data(m) + 4, uint32_t(uint64_t(seconds) >> 32));
    return m;
}

// A device record of the fixed length: the device's address, its state flags and its first configuration.
MessagePtr deviceInfoMsg(uint32_t address, uint8_t flags, uint8_t configurations, uint8_t interfaceClass) {
    MessagePtr m = serverMsg(MSG_DEVICE_INFO, 226);
    unsigned char* d = Message::data(m);
    MessageFields::writeU32(d + 132, address);
    d[136] = flags;
    d[221] = configurations;
    d[223] = interfaceClass;
    return m;
}

// Hands `message` in as the data-path loop reads it off a link: offered, and when there is no room, offered
// again once the handler tells the peer that room came. False when it was never taken.
bool fromLoop(ProtocolHandler& handler, FakePeer& peer, MessagePtr message) {
    ReceivedItem item = ReceivedItem::of(std::move(message));
    for (;;) {
        const int seen = peer.roomNotices();
        if (handler.offer(std::move(item)) == ProtocolHandler::Offer::Taken) return true;
        if (!peer.waitForRoom(seen, 10s)) return false;
    }
}

// One handler on a recording peer and driver, with a recorder of the events it posts.
struct HandlerFixture {
    explicit HandlerFixture(uint16_t id = 7, const DropBudget::Limits& drops = DropBudget::serverLink)
        : busSettled(settleBus()), peer(id) {
        recorder.listen<EVT_DEVICE_STATE_CHANGE, EVT_BIND_ACK, EVT_UNBIND_ACK, EVT_REQUEST_BIND_TRY_AGAIN,
                        EVT_DISPLAY_COALESCABLE_MESSAGE_BOX, EVT_DISPLAY_SINGLE_MESSAGE_BOX, EVT_SERVER_CONFIG_CHANGE,
                        EVT_START_SERVER_ADMIN, EVT_REMOTE_EXEC_RESPONSE, EVT_LIST_REVERSE_CLIENTS_ACK,
                        EVT_REQUEST_USE_DEVICE, EVT_LIST_IGNORED_DEVICES_ACK, EVT_GET_TIME_IN_USE_ACK>();
        handler = std::make_unique<ProtocolHandler>(&peer, &driverSlot, drops);
        router = std::make_unique<RequestRouter>([this] {
            return handler ? std::vector<ProtocolHandler*>{handler.get()} : std::vector<ProtocolHandler*>{};
        });
    }
    ~HandlerFixture() {
        if (held && !released) releaseReceiveThread();
        handler->stop();
        EXPECT_TRUE(handler->waitForShutdown());
        handler.reset();
    }
    // The loop's entry (never handles a message that posts on the calling thread) and a link reader's
    // (handles the message itself when the queue is idle, waiting for room when it is full).
    void fromLoop(MessagePtr message) { ASSERT_TRUE(::fromLoop(*handler, peer, std::move(message))); }
    void fromReader(MessagePtr message) { handler->handleItem(ReceivedItem::of(std::move(message))); }
    bool waitFor(int id, size_t count = 1) {
        return testsupport::pumpUntil([&] { return recorder.count(id) >= count; }, 5s);
    }
    // Feeds a time-in-use answer and waits for its event: every message queued before has been handled.
    bool drain() {
        const size_t before = recorder.count(EVT_GET_TIME_IN_USE_ACK);
        fromLoop(timeInUseMsg(0xD1, 1));
        return waitFor(EVT_GET_TIME_IN_USE_ACK, before + 1);
    }
    void requestUse(uint32_t address) {
        Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(address, peer.connectionId()));
        testsupport::pumpPending();
    }
    // Binds each address as the server grants a use request (its answers may reach the driver from then on);
    // once the driver has had the bind answers, the driver's and the recorder's records start afresh.
    bool bind(std::initializer_list<uint32_t> addresses) {
        for (uint32_t address : addresses) {
            requestUse(address);
            fromLoop(resultMsg(MSG_DEVICE_BIND_ACK, address, 1));
        }
        if (!testsupport::pumpUntil([&] { return driver.received().size() == addresses.size(); }, 5s) ||
            !waitFor(EVT_BIND_ACK, addresses.size()))
            return false;
        driver.forgetReceived();
        recorder.clear();
        return true;
    }

    // Holds the handler's receive thread inside the driver's hands, with the bind answer of `address` (its use
    // requested and granted), until releaseReceiveThread(). False when it did not get there.
    bool holdReceiveThread(uint32_t address) {
        requestUse(address);
        auto inside = std::make_shared<std::promise<void>>();
        std::shared_future<void> waiting = release.get_future().share();
        driver.onTx = [address, inside, waiting](const SentMessage& m) {
            if (m.address != address || m.type != MSG_DEVICE_BIND_ACK) return;
            inside->set_value();
            waiting.wait();
        };
        held = true;
        if (handler->offer(ReceivedItem::of(resultMsg(MSG_DEVICE_BIND_ACK, address, 1))) != ProtocolHandler::Offer::Taken)
            return false;
        return inside->get_future().wait_for(5s) == std::future_status::ready;
    }
    void releaseReceiveThread() {
        released = true;
        release.set_value();
    }

    // Events an earlier test left queued (a connection's closed state, for one) are delivered before the
    // recording driver binds to the bus, so they cannot reach it.
    static bool settleBus() {
        testsupport::ensureApp();
        testsupport::pumpPending();
        return true;
    }

    bool busSettled;
    LogCapture log;
    FakePeer peer;
    RecordingDriver driver;
    DriverSinkSlot driverSlot{&driver};
    ProtocolBusRecorder recorder;
    std::unique_ptr<ProtocolHandler> handler;
    std::unique_ptr<RequestRouter> router;  // bound after the recorder, so it sees the events first
    std::promise<void> release;             // holdReceiveThread()
    bool held = false, released = false;
};

template <int Id>
typename Bus::PayloadOf<Id> payloadAt(const ProtocolBusRecorder& recorder, size_t index = 0) {
    return *Bus::payloadOf<Id>(*recorder.of(Id).at(index));
}
}  // namespace

TEST(ProtocolHandler, AsksForTheDeviceListAndPostsEachDeviceRecord) {
    HandlerFixture f;
    ASSERT_FALSE(f.peer.sent().empty());
    EXPECT_EQ(f.peer.sent()[0].type, MSG_USB_ENUM);
    EXPECT_EQ(f.peer.sent()[0].data.size(), 0u);

    MessagePtr record = serverMsg(MSG_DEVICE_INFO, 499);
    unsigned char* d = Message::data(record);
    MessageFields::writeU16(d, 0x0781);
    MessageFields::writeU32(d + 132, 0x11);
    d[136] = 1;
    std::memcpy(d + 4, "Vendor", 6);
    std::memcpy(d + 306, "SERIAL-1", 8);
    f.fromLoop(std::move(record));
    MessagePtr gone = serverMsg(MSG_DEVICE_INFO, 226);
    MessageFields::writeU32(Message::data(gone) + 132, 0x12);
    f.fromLoop(std::move(gone));
    ASSERT_TRUE(f.waitFor(EVT_DEVICE_STATE_CHANGE, 2));
    const DeviceEvent shared = payloadAt<EVT_DEVICE_STATE_CHANGE>(f.recorder, 0);
    EXPECT_EQ(shared.idVendor, 0x0781);
    EXPECT_EQ(shared.vendor, "Vendor");
    EXPECT_EQ(shared.deviceSerial, "SERIAL-1");
    EXPECT_EQ(shared.state, 1);
    EXPECT_EQ(shared.connectionId, 7);
    EXPECT_EQ(shared.serverSerial, "SER-7");
    EXPECT_EQ(shared.serverName, "Hub Seven");
    EXPECT_EQ(shared.serverInterfaceName, "eth0");
    EXPECT_EQ(shared.connectionUUID[0], 0xC0);
    const DeviceEvent removed = payloadAt<EVT_DEVICE_STATE_CHANGE>(f.recorder, 1);
    EXPECT_EQ(removed.address, 0x12u);
    EXPECT_EQ(removed.state, 0);
}

TEST(ProtocolHandler, BindAnswersMapToResultsThenReachTheDriverWhenBound) {
    struct Case {
        int32_t bindResult;
        int expectedResult;  // -1: no bind event, a try-again event instead
        bool toDriver;
    };
    for (const Case& c : {Case{1, 0, true}, Case{-1, 1, false}, Case{-4, 4, false}, Case{0, 4, false},
                          Case{5, 4, false}, Case{-6, -1, false}, Case{-7, 6, false}, Case{-8, 7, false}}) {
        SCOPED_TRACE(c.bindResult);
        HandlerFixture f;
        f.requestUse(0x42);
        ASSERT_EQ(f.peer.requests().size(), 1u);
        EXPECT_EQ(f.peer.requests()[0].type, MSG_BIND_DEVICE);
        EXPECT_EQ(f.peer.requests()[0].address, 0x42u);
        f.fromLoop(resultMsg(MSG_DEVICE_BIND_ACK, 0x42, c.bindResult));
        ASSERT_TRUE(f.drain());
        if (c.expectedResult < 0) {
            EXPECT_EQ(f.recorder.count(EVT_BIND_ACK), 0u);
            ASSERT_EQ(f.recorder.count(EVT_REQUEST_BIND_TRY_AGAIN), 1u);
            EXPECT_EQ(payloadAt<EVT_REQUEST_BIND_TRY_AGAIN>(f.recorder).address, 0x42u);
        } else {
            ASSERT_EQ(f.recorder.count(EVT_BIND_ACK), 1u);
            const BindAckEvent ack = payloadAt<EVT_BIND_ACK>(f.recorder);
            EXPECT_EQ(ack.address, 0x42u);
            EXPECT_EQ(ack.connectionId, 7);
            EXPECT_EQ(ack.result, c.expectedResult);
        }
        const auto driven = f.driver.received();
        ASSERT_EQ(driven.size(), c.toDriver ? 1u : 0u);
        if (c.toDriver) {
            EXPECT_EQ(driven[0].type, MSG_DEVICE_BIND_ACK);
            EXPECT_EQ(driven[0].connectionId, 7);
            EXPECT_TRUE(driven[0].busEventsPending);  // the event was posted before the driver got it
        }
    }
}

// Every answer counts against one use request of its own address: two requests in flight get two answers
// (a server refusing the first and binding the second leaves the device attached); an answer beyond the
// requests, or for an address never asked, is dropped and logged.
TEST(ProtocolHandler, EachBindAnswerTakesOneRequestOfItsAddress) {
    struct Case {
        const char* name;
        int requests;                  // use requests for 0x43
        std::vector<int32_t> answers;  // bind answers for 0x43, in order
        std::vector<int> events;       // results of the bind events
        size_t toDriver;
        bool dropped;                  // an answer for 0x43 is logged as dropped
    };
    const Case cases[] = {
        {"refused then bound", 2, {-1, 1}, {1, 0}, 1, false},
        {"bound twice", 2, {1, 1}, {0, 0}, 2, false},
        {"answered twice, asked once", 1, {1, 1}, {0}, 1, true},
        {"never asked", 0, {1}, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerFixture f;
        for (int i = 0; i < c.requests; ++i) f.requestUse(0x43);
        for (int32_t answer : c.answers) f.fromLoop(resultMsg(MSG_DEVICE_BIND_ACK, 0x43, answer));
        ASSERT_TRUE(f.drain());
        ASSERT_EQ(f.recorder.count(EVT_BIND_ACK), c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(payloadAt<EVT_BIND_ACK>(f.recorder, i).address, 0x43u);
            EXPECT_EQ(payloadAt<EVT_BIND_ACK>(f.recorder, i).result, c.events[i]);
        }
        EXPECT_EQ(f.driver.received().size(), c.toDriver);
        EXPECT_EQ(f.log.contains("bind answer for device 67 dropped"), c.dropped);
    }
}

TEST(ProtocolHandler, UnbindAnswersGoToTheDriverFirstOrShowTheError) {
    HandlerFixture f;
    f.fromLoop(resultMsg(MSG_DEVICE_UNBIND_ACK, 0x30, -1));
    f.fromLoop(resultMsg(MSG_DEVICE_UNBIND_ACK, 0x31, 2));
    ASSERT_TRUE(f.waitFor(EVT_UNBIND_ACK));
    ASSERT_EQ(f.recorder.count(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX), 1u);
    const MessageBoxEvent box = payloadAt<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(f.recorder);
    EXPECT_EQ(box.text, "There was an error unsharing this device");
    EXPECT_EQ(box.style, 516);
    ASSERT_EQ(f.recorder.count(EVT_UNBIND_ACK), 1u);
    const UnbindAckEvent ack = payloadAt<EVT_UNBIND_ACK>(f.recorder);
    EXPECT_EQ(ack.address, 0x31u);
    EXPECT_EQ(ack.result, 2);
    const auto driven = f.driver.received();
    ASSERT_EQ(driven.size(), 1u);
    EXPECT_EQ(driven[0].address, 0x31u);
}

TEST(ProtocolHandler, UnbindEventFollowsTheDriverHandOver) {
    HandlerFixture f;
    f.fromLoop(resultMsg(MSG_DEVICE_UNBIND_ACK, 0x31, 0));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 1; }, 5s));
    EXPECT_FALSE(f.driver.received()[0].busEventsPending);
    EXPECT_TRUE(f.waitFor(EVT_UNBIND_ACK));
}

TEST(ProtocolHandler, PasswordAcknowledgementRepeatsTheUseRequestOnlyWhenPending) {
    HandlerFixture f;
    f.fromLoop(serverMsg(MSG_SET_DEVICE_PASSWORD_ACK, 0, 0x50));  // nothing pending
    Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(0x51, 7, "dom\\secret"));
    testsupport::pumpPending();
    const auto requests = f.peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, MSG_SET_DEVICE_PASSWORD);
    EXPECT_EQ(requests[0].address, 0x51u);
    EXPECT_EQ(std::string(requests[0].data.begin() + 32, requests[0].data.end()), "dom");
    f.fromLoop(serverMsg(MSG_SET_DEVICE_PASSWORD_ACK, 0, 0x51));
    f.fromLoop(serverMsg(MSG_SET_DEVICE_PASSWORD_ACK, 0, 0x51));  // second one: not pending
    ASSERT_TRUE(f.drain());
    ASSERT_EQ(f.recorder.count(EVT_REQUEST_USE_DEVICE), 1u);
    const QualifiedAddressPayload again = payloadAt<EVT_REQUEST_USE_DEVICE>(f.recorder);
    EXPECT_EQ(again.address, 0x51u);
    EXPECT_EQ(again.connectionId, 7);
    EXPECT_TRUE(f.log.contains("password acknowledgement for device 80 dropped"));
}

TEST(ProtocolHandler, NoticesListsAndAnswersBecomeEvents) {
    HandlerFixture f;
    MessagePtr notice = serverMsg(MSG_SERVER_MESSAGE, 12);
    std::memcpy(Message::data(notice), "NO_SUCH_KEY", 11);
    f.fromLoop(std::move(notice));
    MessagePtr note = serverMsg(MSG_CLIENT_MESSAGE, 38);
    std::memcpy(Message::data(note) + 32, "hello", 6);
    f.fromLoop(std::move(note));
    MessagePtr config = serverMsg(MSG_SERVER_CONFIG_CHANGE, 190);
    std::memcpy(Message::data(config), "Renamed", 7);
    Message::data(config)[169] = 1;
    f.fromLoop(std::move(config));
    MessagePtr reverse = serverMsg(MSG_LIST_REVERSE_CLIENTS_ACK, 9);
    std::memcpy(Message::data(reverse), "a:1\nb:2", 8);
    f.fromLoop(std::move(reverse));
    MessagePtr ignored = serverMsg(MSG_LIST_IGNORED_DEVICES_ACK, 4);
    std::memcpy(Message::data(ignored), "1234", 4);  // no terminator
    f.fromLoop(std::move(ignored));
    MessagePtr admin = serverMsg(MSG_SERVER_ADMIN_REQUEST_ACK, 3);
    std::memcpy(Message::data(admin), "\1\2\3", 3);
    f.fromLoop(std::move(admin));
    MessagePtr exec = serverMsg(MSG_REMOTE_EXEC_RESPONSE, 2);
    f.fromLoop(std::move(exec));
    f.fromLoop(resultMsg(MSG_PORT_POWER_ACK, 0, -3));
    f.fromLoop(timeInUseMsg(0x77, -5));
    ASSERT_TRUE(f.waitFor(EVT_GET_TIME_IN_USE_ACK));

    EXPECT_EQ(payloadAt<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(f.recorder).text, "NO_SUCH_KEY (127.0.0.1:7575)");
    EXPECT_EQ(payloadAt<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(f.recorder).style, 2052);
    EXPECT_EQ(payloadAt<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(f.recorder).text, "hello");
    const ServerConfigChangedEvent changed = payloadAt<EVT_SERVER_CONFIG_CHANGE>(f.recorder);
    EXPECT_EQ(changed.connectionId, 7);
    EXPECT_EQ(changed.serverName, "Renamed");
    EXPECT_TRUE(changed.nexlumeAvailable);
    EXPECT_EQ(changed.nexlumeAuthorized, 0);
    const std::vector<ServerConfigChangedEvent> toConnection = f.peer.configs();  // the connection takes it too
    ASSERT_EQ(toConnection.size(), 1u);
    EXPECT_EQ(toConnection[0].serverName, "Renamed");
    EXPECT_TRUE(toConnection[0].nexlumeAvailable);
    const ListReverseClientsAckPayload list = payloadAt<EVT_LIST_REVERSE_CLIENTS_ACK>(f.recorder);
    EXPECT_EQ(list.serverSerial, "SER-7");
    EXPECT_EQ(list.list(), "a:1\nb:2");
    EXPECT_EQ(f.recorder.of(EVT_LIST_IGNORED_DEVICES_ACK)[0]->GetString(), "1234");
    EXPECT_EQ(f.recorder.of(EVT_LIST_IGNORED_DEVICES_ACK)[0]->GetInt(), 7);  // the answering connection
    const StartServerAdminPayload start = payloadAt<EVT_START_SERVER_ADMIN>(f.recorder);
    EXPECT_EQ(start.size(), 3);
    EXPECT_EQ(start.connectionId, 7);
    EXPECT_EQ(start.serverName, "Hub Seven");
    EXPECT_EQ(payloadAt<EVT_REMOTE_EXEC_RESPONSE>(f.recorder).length(), 2);
    const GetTimeInUseAckPayload time = payloadAt<EVT_GET_TIME_IN_USE_ACK>(f.recorder);
    EXPECT_EQ(time.address, 0x77u);
    EXPECT_EQ(time.timeInUse, -5);
    EXPECT_TRUE(f.log.waitFor("Change port power returned -3"));
}

// An administration document the link left behind reaches the main thread as its announced size, no bytes.
TEST(ProtocolHandler, DocumentLeftBehindIsPostedWithItsAnnouncedSizeOnly) {
    HandlerFixture f;
    f.handler->refuseServerAdminDocument(50000000);
    ASSERT_TRUE(f.waitFor(EVT_START_SERVER_ADMIN));
    const StartServerAdminPayload start = payloadAt<EVT_START_SERVER_ADMIN>(f.recorder);
    EXPECT_EQ(start.size(), 0);
    EXPECT_EQ(start.leftBehindSize, 50000000u);
    EXPECT_EQ(start.connectionId, 7);
    EXPECT_EQ(start.serverName, "Hub Seven");
}

TEST(ProtocolHandler, DriverRepliesAreForwardedAndIsochronousAnswersExpanded) {
    HandlerFixture f;
    ASSERT_TRUE(f.bind({0, 19, 21, 23, 27, 29, 31, 32, 34, 37, 60, 71, 73}));
    for (uint8_t type : {19, 21, 23, 27, 29, 31, 32, 34, 37, 60, 71, 73}) f.fromLoop(serverMsg(type, 5, type));
    MessagePtr iso = serverMsg(MSG_ISO_TRANSFER_V2_ACK, 12 + 12 + 3);
    MessageFields::writeU32(Message::data(iso), 3);
    MessageFields::writeU32(Message::data(iso) + 12, 8);
    MessageFields::writeU32(Message::data(iso) + 16, 3);
    f.fromLoop(std::move(iso));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 13; }, 5s));
    const auto driven = f.driver.received();
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(driven[i].address, driven[i].type);
    EXPECT_EQ(driven[12].type, MSG_ISO_TRANSFER_ACK);
    EXPECT_EQ(driven[12].data.size(), 32u);
    // Without a driver bridge the messages are freed (the sanitizer checks) and events still flow.
    f.driverSlot.set(nullptr);
    f.fromLoop(serverMsg(19, 5));
    f.fromLoop(resultMsg(MSG_DEVICE_UNBIND_ACK, 0x31, 0));
    EXPECT_TRUE(f.waitFor(EVT_UNBIND_ACK));
    EXPECT_EQ(f.driver.received().size(), 13u);
}

namespace {
// The frame of `message` left encoded (LZ4), as the data-path loop hands a large compressed frame on; with
// `cutShort`, only the first half of its compressed body.
EncodedFramePtr encodedFrameOf(MessagePtr message, bool cutShort = false) {
    FrameWriter writer;
    std::vector<unsigned char> frame;
    uint32_t length = 0;
    bool compressed = false;
    if (!writer.encode(message.get(), 0, &frame, &length, &compressed) || !compressed) return nullptr;
    FramePrefix prefix = FrameReader::parsePrefix(frame.data());
    if (cutShort) prefix.compressedSize /= 2;
    return EncodedFrame::copyOf(prefix, frame.data() + FramePrefix::size);
}
}  // namespace

// What the data-path loop offers: only a small USB answer with nothing queued ahead of it is handled on the
// loop's thread; a bind answer, a device record, a frame left encoded and a large answer go to the handler's
// thread; and the driver gets every answer in the order the server sent it, the bind answer in its place. A
// ping that came in an encoded frame goes back to the connection; one of a type nobody handles is dropped.
TEST(ProtocolHandler, FromTheLoopOnlySmallUsbAnswersRunThereAndEverythingKeepsItsOrder) {
    HandlerFixture f;
    ASSERT_TRUE(f.bind({1, 2, 3, 4, 5, 6}));
    f.requestUse(0x42);
    ReceivedItem items[] = {
        ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 100, 1)),
        ReceivedItem::of(resultMsg(MSG_DEVICE_BIND_ACK, 0x42, 1)),
        ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 100, 2)),
        ReceivedItem::of(encodedFrameOf(serverMsg(MSG_DRIVER_REPLY_19, 200000, 3))),
        ReceivedItem::of(deviceInfoMsg(0x77, 1, 1, 3)),
        ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 100, 4)),
        ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 100000, 5)),
        ReceivedItem::of(encodedFrameOf(serverMsg(MSG_SERVER_PING_ACK, 100000))),
        ReceivedItem::of(encodedFrameOf(serverMsg(250, 1 << 20))),  // no handler: dropped undecoded
        ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 100, 6)),
    };
    for (ReceivedItem& item : items) ASSERT_EQ(f.handler->offer(std::move(item)), ProtocolHandler::Offer::Taken);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 7; }, 5s));
    const auto driven = f.driver.received();
    std::vector<uint32_t> order;
    for (const SentMessage& m : driven) order.push_back(m.address);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 0x42, 2, 3, 4, 5, 6}));
    const std::thread::id loop = std::this_thread::get_id();
    EXPECT_EQ(driven[0].thread, loop) << "a small answer with nothing ahead runs where it was offered";
    for (size_t at : {1, 3, 5}) EXPECT_NE(driven[at].thread, loop) << "item " << at << " ran on the loop's thread";
    EXPECT_EQ(driven[3].data.size(), 200000u);
    EXPECT_TRUE(f.waitFor(EVT_DEVICE_STATE_CHANGE));
    EXPECT_TRUE(f.waitFor(EVT_BIND_ACK));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !f.peer.keepAlives().empty(); }, 5s));
    EXPECT_EQ(f.peer.keepAlives(), std::vector<uint8_t>{MSG_SERVER_PING_ACK});
    EXPECT_EQ(f.handler->receivedCount(250), 1u);
    EXPECT_TRUE(f.log.contains("no handler function for msg 250"));
}

// A large answer left encoded for a device not bound through this link is dropped on its header alone: a
// server cannot make the handler decode megabytes that go nowhere. Its body is cut short here, so decoding
// it would have broken the stream and closed the link.
TEST(ProtocolHandler, AnEncodedAnswerForADeviceNotBoundIsDroppedWithoutDecodingItsBody) {
    HandlerFixture f;
    ASSERT_TRUE(f.bind({1}));
    for (uint8_t type : {uint8_t(MSG_DRIVER_REPLY_19), uint8_t(MSG_CTRL_TRANSFER_ACK)}) {
        EncodedFramePtr shortened = encodedFrameOf(serverMsg(type, 200000, 9), true);
        ASSERT_NE(shortened, nullptr);
        ASSERT_EQ(f.handler->offer(ReceivedItem::of(std::move(shortened))), ProtocolHandler::Offer::Taken);
    }
    ASSERT_EQ(f.handler->offer(ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 100, 1))), ProtocolHandler::Offer::Taken);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 1; }, 5s));
    EXPECT_EQ(f.driver.received()[0].address, 1u) << "only the bound device's answer reaches the driver";
    EXPECT_EQ(f.peer.closeRequests(), 0) << "nothing was decoded: the stream is whole";
    EXPECT_EQ(f.handler->receivedCount(MSG_DRIVER_REPLY_19), 2u);
    EXPECT_TRUE(f.log.contains("for device 9 dropped: the device is not bound through this connection"));
}

// A full queue refuses the loop at once instead of holding it, and tells the peer when room came; the refused
// item then goes in, and nothing is lost or reordered.
TEST(ProtocolHandler, AFullQueueRefusesTheLoopWithoutWaitingAndSaysWhenThereIsRoom) {
    HandlerFixture f;
    ASSERT_TRUE(f.bind({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}));
    ASSERT_TRUE(f.holdReceiveThread(0x42));  // the handler's thread is held, with the bind answer
    std::vector<ReceivedItem> refused;
    size_t taken = 0;
    for (uint32_t i = 0; i < 16 && refused.empty(); ++i) {
        ReceivedItem item = ReceivedItem::of(encodedFrameOf(serverMsg(MSG_DRIVER_REPLY_19, 1 << 20, 100 + i)));
        if (f.handler->offer(std::move(item)) == ProtocolHandler::Offer::Taken) ++taken;
        else refused.push_back(std::move(item));  // not taken: still whole
    }
    ASSERT_EQ(refused.size(), 1u) << "16 MiB never found the 4 MiB queue full";
    EXPECT_GE(taken, 3u);
    EXPECT_EQ(f.peer.roomNotices(), 0);
    f.releaseReceiveThread();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.peer.roomNotices() >= 1; }, 60s));
    ASSERT_EQ(f.handler->offer(std::move(refused[0])), ProtocolHandler::Offer::Taken);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == taken + 2; }, 60s));
    const auto driven = f.driver.received();
    for (size_t i = 0; i <= taken; ++i) EXPECT_EQ(driven[i + 1].address, 100 + i);
}

namespace {
// Hands the handler frames of a type nobody handles, `bytes` decoded each, until it says its link is paused.
bool spendDropBudget(HandlerFixture& f, size_t frames, uint32_t bytes) {
    for (size_t i = 0; i < frames; ++i)
        if (f.handler->offer(ReceivedItem::of(encodedFrameOf(serverMsg(250, bytes)))) != ProtocolHandler::Offer::Taken)
            return false;
    return f.log.waitFor("the server sends much that is thrown away; its link is read more slowly");
}

// Offers small answers for `address` until the handler refuses one (at most `limit`); the refused one is kept.
size_t offerUntilRefused(HandlerFixture& f, uint32_t address, size_t limit, ReceivedItem* refused) {
    for (size_t taken = 0; taken < limit; ++taken) {
        ReceivedItem item = ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 64, address));
        if (f.handler->offer(std::move(item)) == ProtocolHandler::Offer::NoRoom) {
            *refused = std::move(item);  // not taken: still whole
            return taken;
        }
    }
    return limit;
}
}  // namespace

// A server that makes the handler throw away more than its drop budget holds pauses its own link: nothing of
// it is handled any more, the loop's offers are refused once a little waits, and the stop still ends the
// handler at once (the pause here would last for months).
TEST(ProtocolHandler, ALinkThatDropsBeyondItsBudgetPausesUntilTheStop) {
    HandlerFixture f(7, DropBudget::Limits{1024 * 1024, 1, 16 * 1024});
    ASSERT_TRUE(f.bind({1}));
    ASSERT_TRUE(spendDropBudget(f, 3, 512 * 1024));
    ReceivedItem refused;
    const size_t taken = offerUntilRefused(f, 1, 1000, &refused);
    ASSERT_LT(taken, 1000u) << "a paused link's answers were taken without end";
    // What waits in the queue, and at most as much again in the batch the receive thread took before it paused.
    EXPECT_LE(taken, 2 * (ProtocolHandler::pausedQueueBytes / ProtocolHandler::leastQueuedBytes) + 1);
    EXPECT_TRUE(f.driver.received().empty()) << "a paused link's answer was handled";
    refused.release();
    f.handler->stop();
    ASSERT_TRUE(f.handler->waitForShutdown(10s)) << "the stop did not end the pause";
    // What came before the stop is handled, in order.
    ASSERT_EQ(f.driver.received().size(), taken);
    EXPECT_EQ(f.log.count("its link is read more slowly"), 1);
}

// The pause ends by itself once the budget has refilled: the loop hears that there is room, and what waited
// goes on in order.
TEST(ProtocolHandler, APausedLinkGoesOnOnceItsDropBudgetHasRefilled) {
    HandlerFixture f(7, DropBudget::Limits{1024 * 1024, 512 * 1024, 0});  // a debt of 0.5 MiB: 1 s
    ASSERT_TRUE(f.bind({1}));
    ASSERT_TRUE(spendDropBudget(f, 3, 512 * 1024));
    ReceivedItem refused;
    const size_t taken = offerUntilRefused(f, 1, 1000, &refused);
    ASSERT_LT(taken, 1000u);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.peer.roomNotices() >= 1; }, 10s));
    ASSERT_EQ(f.handler->offer(std::move(refused)), ProtocolHandler::Offer::Taken);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == taken + 1; }, 10s));
    for (const SentMessage& m : f.driver.received()) EXPECT_EQ(m.address, 1u);
}

// A message of a type nobody handles is dropped by the loop at once, while the receive thread is busy with
// what came before it: it is counted, logged and charged there, and never waits in the queue.
TEST(ProtocolHandler, AMessageOfATypeNobodyHandlesIsDroppedAtOnceOnTheLoop) {
    HandlerFixture f;
    ASSERT_TRUE(f.holdReceiveThread(0x42));  // the handler's thread is held, with the bind answer
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(f.handler->offer(ReceivedItem::of(serverMsg(200, 8))), ProtocolHandler::Offer::Taken);
    EXPECT_EQ(f.handler->receivedCount(200), 100u) << "they waited behind the bind answer";
    EXPECT_TRUE(f.log.contains("no handler function for msg 200"));
    ASSERT_EQ(f.handler->offer(ReceivedItem::of(serverMsg(MSG_DRIVER_REPLY_19, 64, 0x42))), ProtocolHandler::Offer::Taken);
    f.releaseReceiveThread();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 2; }, 5s));
    EXPECT_EQ(f.driver.received()[1].type, MSG_DRIVER_REPLY_19);
}

namespace {
// A device record with its nickname and, for a device in use, the connection it is bound to.
MessagePtr namedDeviceMsg(uint32_t address, uint8_t flags, const char* nickname, const uint8_t* boundTo = nullptr) {
    MessagePtr m = deviceInfoMsg(address, flags, 1, 3);
    unsigned char* d = Message::data(m);
    if (boundTo) std::memcpy(d + 137, boundTo, 16);
    std::memcpy(d + 157, nickname, std::strlen(nickname));
    return m;
}
}  // namespace

// While the main thread has not taken a device's record, a newer record of the device in the same state and
// for the same user takes its place; a change of state or of user, or another event between, is kept.
TEST(ProtocolHandler, RecordsOfADeviceWaitingForTheMainThreadTakeEachOthersPlace) {
    HandlerFixture f;
    uint8_t ours[16], other[16];
    for (int i = 0; i < 16; ++i) ours[i] = uint8_t(0xC0 + i), other[i] = uint8_t(0x10 + i);
    std::thread feeder([&] {
        f.fromReader(namedDeviceMsg(0x11, 1, "a"));
        f.fromReader(namedDeviceMsg(0x11, 1, "b"));
        f.fromReader(namedDeviceMsg(0x12, 1, "x"));
        f.fromReader(namedDeviceMsg(0x11, 3, "c", other));
        f.fromReader(namedDeviceMsg(0x11, 3, "d", ours));
        f.fromReader(namedDeviceMsg(0x11, 3, "e", ours));
        f.fromReader(timeInUseMsg(0x11, 5));
        f.fromReader(namedDeviceMsg(0x11, 3, "f", ours));
        f.fromReader(namedDeviceMsg(0x11, 1, "g"));
        f.fromReader(timeInUseMsg(0xD1, 1));  // the last: once it is taken, every record was posted
    });
    // Not pumped meanwhile: the main thread takes nothing until every record waits.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.handler->receivedCount(MSG_GET_TIME_IN_USE_ACK) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    feeder.join();
    ASSERT_EQ(f.handler->receivedCount(MSG_GET_TIME_IN_USE_ACK), 2u);
    ASSERT_TRUE(f.waitFor(EVT_GET_TIME_IN_USE_ACK, 2));
    std::vector<std::string> seen;
    for (const wxThreadEvent* event : f.recorder.of(EVT_DEVICE_STATE_CHANGE)) {
        const DeviceEvent device = *Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(*event);
        seen.push_back(std::to_string(device.address) + ":" + std::string(device.nickname.utf8_str()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"17:b", "18:x", "17:c", "17:e", "17:f", "17:g"}));
}

// A record that takes the place of its device's waiting record made the client take the waiting one in for
// nothing: it counts against the link's drop budget, so a server that floods records of its devices is held
// back like one that floods junk.
TEST(ProtocolHandler, ARecordThatTakesAWaitingOnesPlaceCountsAsADrop) {
    const size_t record = 33 + 226, perDrop = 1024;
    HandlerFixture f(7, DropBudget::Limits{double(4 * (record + perDrop) - 1), 1, perDrop});
    const auto feed = [&](int records) {
        std::thread feeder([&] {
            for (int i = 0; i < records; ++i) f.fromReader(namedDeviceMsg(0x11, 1, "same"));
        });
        feeder.join();
    };
    // Not pumped: the main thread takes nothing meanwhile, so each record replaces the one before.
    const auto withoutPumping = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return done();
    };
    const char* const pauseLine = "the server sends much that is thrown away; its link is read more slowly";
    feed(4);  // three replaced: within the budget
    // A port power answer (it posts nothing) shows when the records before it were handled.
    f.fromLoop(resultMsg(MSG_PORT_POWER_ACK, 0, 0));
    ASSERT_TRUE(withoutPumping([&] { return f.handler->receivedCount(MSG_PORT_POWER_ACK) == 1; }));
    EXPECT_FALSE(f.log.contains(pauseLine));
    feed(1);  // the fourth replaced goes over it
    EXPECT_TRUE(withoutPumping([&] { return f.log.contains(pauseLine); }));
}

// The records of devices beyond what the program keeps of a server are dropped by the handler, after the first
// of them (which the state mirror reports); a device that is gone makes room for another.
TEST(ProtocolHandler, RecordsOfDevicesBeyondTheLimitAreDroppedAfterTheFirst) {
    HandlerFixture f;
    std::thread feeder([&] {
        for (uint32_t i = 0; i < maxDevicesPerServer + 3; ++i) f.fromReader(deviceInfoMsg(100000 + i, 1, 1, 3));
        f.fromReader(deviceInfoMsg(100000, 3, 1, 3));  // a kept device changes: it goes on
        f.fromReader(deviceInfoMsg(100001, 0, 1, 3));  // a kept device is gone: room for one more
        f.fromReader(deviceInfoMsg(900000, 1, 1, 3));
        f.fromReader(deviceInfoMsg(900001, 1, 1, 3));  // beyond again: dropped
    });
    // The recorder holds the events it keeps, and a link has at most 1,024 waiting: their addresses are taken
    // and the events freed as they come.
    std::vector<uint32_t> addresses;
    const auto collect = [&] {
        for (const wxThreadEvent* event : f.recorder.of(EVT_DEVICE_STATE_CHANGE))
            addresses.push_back(Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(*event)->address);
        f.recorder.clear();
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        collect();
        return addresses.size() >= maxDevicesPerServer + 4;
    }, 60s)) << addresses.size();
    feeder.join();
    ASSERT_TRUE(f.drain());
    collect();
    ASSERT_EQ(addresses.size(), maxDevicesPerServer + 4);
    EXPECT_EQ(addresses[maxDevicesPerServer], 100000u + maxDevicesPerServer) << "the first beyond goes on";
    EXPECT_EQ(addresses[maxDevicesPerServer + 1], 100000u);
    EXPECT_EQ(addresses[maxDevicesPerServer + 2], 100001u);
    EXPECT_EQ(addresses[maxDevicesPerServer + 3], 900000u);
    EXPECT_EQ(f.handler->receivedCount(MSG_DEVICE_INFO), maxDevicesPerServer + 7);
}

// The handler keeps its set of shared disks from the device records it decodes itself: a record on the bus
// (whichever connection it names) changes nothing.
TEST(ProtocolHandler, UasInterfacesOfSharedMassStorageAreRewrittenForServersWithoutUas) {
    HandlerFixture f;
    ASSERT_TRUE(f.bind({0x60, 0x61}));
    f.fromLoop(deviceInfoMsg(0x60, 1, 1, 8));
    f.fromLoop(deviceInfoMsg(0x61, 1, 2, 8));  // two configurations
    DeviceEvent onTheBus;
    onTheBus.connectionId = 7;
    onTheBus.address = 0x62;
    onTheBus.state = 1;
    onTheBus.numConfigurations = 1;
    onTheBus.firstInterfaceClass = 8;
    Bus::post<EVT_DEVICE_STATE_CHANGE>(onTheBus);
    ASSERT_TRUE(f.waitFor(EVT_DEVICE_STATE_CHANGE, 3));
    EXPECT_TRUE(f.handler->isMassStorage(0x60));
    EXPECT_FALSE(f.handler->isMassStorage(0x61));
    EXPECT_FALSE(f.handler->isMassStorage(0x62));

    const unsigned char descriptors[] = {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 1, 2, 8, 6, 0x62, 0};
    auto answer = [&](uint32_t address) {
        MessagePtr m = serverMsg(MSG_CTRL_TRANSFER_ACK, 16 + sizeof descriptors, address);
        unsigned char* d = Message::data(m);
        d[0] = 0x80, d[1] = 6, d[3] = 2;
        MessageFields::writeU32(d + 12, sizeof descriptors);
        std::memcpy(d + 16, descriptors, sizeof descriptors);
        return m;
    };
    f.fromLoop(answer(0x60));
    f.fromLoop(answer(0x61));
    PeerIdentity withUas = f.peer.identity();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 2; }, 5s));
    withUas.uasSupported = true;
    f.peer.setIdentity(withUas);
    f.fromLoop(answer(0x60));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return f.driver.received().size() == 3; }, 5s));
    const auto driven = f.driver.received();
    EXPECT_EQ(driven[0].data[16 + 9 + 7], 0x50);
    EXPECT_EQ(driven[1].data[16 + 9 + 7], 0x62);
    EXPECT_EQ(driven[2].data[16 + 9 + 7], 0x62);
    EXPECT_TRUE(f.log.contains("Skipping UASP for device 96 because server doesnt support it"));

    f.fromLoop(deviceInfoMsg(0x60, 0, 1, 8));  // gone
    ASSERT_TRUE(f.waitFor(EVT_DEVICE_STATE_CHANGE, 4));
    EXPECT_FALSE(f.handler->isMassStorage(0x60));
}

// Every type the handler reads, cut short or with lengths that do not add up: logged and dropped, no
// event, no driver hand-over, and the handler keeps working.
TEST(ProtocolHandler, MalformedServerMessagesAreDroppedAndTheHandlerGoesOn) {
    struct Case {
        const char* name;
        std::function<MessagePtr()> build;
    };
    auto isoWith = [](uint32_t dataLen, uint32_t packed, uint32_t slot, uint32_t actual) {
        return [=] {
            MessagePtr m = serverMsg(MSG_ISO_TRANSFER_V2_ACK, dataLen);
            if (dataLen >= 4) MessageFields::writeU32(Message::data(m), packed);
            if (dataLen >= 24) {
                MessageFields::writeU32(Message::data(m) + 12, slot);
                MessageFields::writeU32(Message::data(m) + 16, actual);
            }
            return m;
        };
    };
    const Case cases[] = {
        {"unbind answer without result", [] { return serverMsg(MSG_DEVICE_UNBIND_ACK, 3, 1); }},
        {"device record cut short", [] { return serverMsg(MSG_DEVICE_INFO, 225); }},
        {"empty device record", [] { return serverMsg(MSG_DEVICE_INFO, 0); }},
        {"empty server message", [] { return serverMsg(MSG_SERVER_MESSAGE, 0); }},
        {"bind answer without result", [] { return serverMsg(MSG_DEVICE_BIND_ACK, 3, 1); }},
        {"configuration change cut short", [] { return serverMsg(MSG_SERVER_CONFIG_CHANGE, 168); }},
        {"client message without text", [] { return serverMsg(MSG_CLIENT_MESSAGE, 32); }},
        {"port power answer cut short", [] { return serverMsg(MSG_PORT_POWER_ACK, 2); }},
        {"empty reverse client list", [] { return serverMsg(MSG_LIST_REVERSE_CLIENTS_ACK, 0); }},
        {"empty ignored device list", [] { return serverMsg(MSG_LIST_IGNORED_DEVICES_ACK, 0); }},
        {"time in use cut short", [] { return serverMsg(MSG_GET_TIME_IN_USE_ACK, 7, 1); }},
        {"iso answer shorter than its head", isoWith(11, 0, 0, 0)},
        {"iso packed length beyond the data", isoWith(40, 1000, 8, 4)},
        {"iso negative packed length", isoWith(40, 0x80000000u, 8, 4)},
        {"iso actual length over slot", isoWith(28, 4, 2, 4)},
        {"iso lengths that do not add up", isoWith(28, 4, 8, 3)},
        {"iso expansion over the limit", isoWith(28, 4, 0xFFFFFFFFu, 4)},
        {"login answer after login (no handler)", [] { return serverMsg(MSG_SERVER_LOGIN_ACK, 724); }},
        {"unknown type", [] { return serverMsg(200, 10); }},
    };
    HandlerFixture f;
    ASSERT_TRUE(f.bind({0}));
    f.requestUse(1);  // a pending use request: even then a short bind answer is dropped
    for (const Case& c : cases) f.fromLoop(c.build());
    // A control answer whose transfer length points past the message is forwarded untouched.
    MessagePtr ctrl = serverMsg(MSG_CTRL_TRANSFER_ACK, 20);
    Message::data(ctrl)[0] = 0x80, Message::data(ctrl)[1] = 6, Message::data(ctrl)[3] = 2;
    MessageFields::writeU32(Message::data(ctrl) + 12, 0x7FFFFFFF);
    f.fromLoop(std::move(ctrl));
    f.fromLoop(serverMsg(MSG_CTRL_TRANSFER_ACK, 0));
    ASSERT_TRUE(f.drain());
    EXPECT_EQ(f.recorder.total(), 1u) << "only the drain's event";
    EXPECT_EQ(f.driver.received().size(), 2u);
    EXPECT_TRUE(f.log.contains("no handler function for msg 1"));
    EXPECT_TRUE(f.log.contains("no handler function for msg 200"));
    EXPECT_TRUE(f.log.contains("MSG_DEVICE_INFO with 225 data bytes dropped, at least 226 needed"));
    EXPECT_TRUE(f.log.contains("isochronous answer dropped"));
    // Still working: a well-formed device record comes through.
    f.fromLoop(serverMsg(MSG_DEVICE_INFO, 226));
    EXPECT_TRUE(f.waitFor(EVT_DEVICE_STATE_CHANGE));
}

// A server whose every message causes a log line or a shown message of its own text (client messages of
// varying texts, device records cut short to varying lengths): the first ones of the burst go out, about one
// a second after them, and the rest are counted, the count logged; another connection's lines are its own.
TEST(ProtocolHandler, TheLinesAndMessagesAServerCausesAreBoundedPerConnection) {
    HandlerFixture f;
    const auto start = std::chrono::steady_clock::now();
    const size_t flood = 1000;
    for (size_t i = 0; i < flood; ++i) {
        const std::string text = "note " + std::to_string(i);
        MessagePtr note = serverMsg(MSG_CLIENT_MESSAGE, uint32_t(32 + text.size() + 1));
        std::memcpy(Message::data(note) + 32, text.c_str(), text.size() + 1);
        f.fromLoop(std::move(note));
        f.fromLoop(serverMsg(MSG_DEVICE_INFO, uint32_t(i % 200)));
    }
    ASSERT_TRUE(f.drain());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t shown = f.recorder.count(EVT_DISPLAY_SINGLE_MESSAGE_BOX);
    const size_t lines = size_t(f.log.count("connection 7: MSG_DEVICE_INFO with "));
    ASSERT_GT(shown, 0u);
    EXPECT_EQ(payloadAt<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(f.recorder).text, "note 0") << "the burst's start is seen";
    EXPECT_TRUE(f.log.contains("connection 7: MSG_DEVICE_INFO with 0 data bytes dropped"));
    EXPECT_GE(shown + lines, ProtocolHandler::lineBurst);
    EXPECT_LE(shown + lines, ProtocolHandler::lineBurst + size_t(seconds) + 2) << seconds << " s";

    FakePeer otherPeer(8);
    auto other = std::make_unique<ProtocolHandler>(&otherPeer, &f.driverSlot);
    ASSERT_TRUE(fromLoop(*other, otherPeer, serverMsg(MSG_DEVICE_INFO, 5)));
    EXPECT_TRUE(f.log.waitFor("connection 8: MSG_DEVICE_INFO with 5 data bytes dropped"));
    other->stop();
    EXPECT_TRUE(other->waitForShutdown());
    other.reset();

    // When the connection ends, what is still held back is counted too: with what went out, the whole flood.
    f.handler->stop();
    ASSERT_TRUE(f.handler->waitForShutdown());
    size_t counted = 0, countLines = 0;
    const std::string countText = "connection 7: ";
    for (const wxString& record : f.log.records()) {
        const std::string text = record.utf8_string();
        const size_t at = text.find(countText);
        if (at == std::string::npos || text.find("more log lines and messages caused by the server were left out") ==
                                           std::string::npos)
            continue;
        counted += std::stoul(text.substr(at + countText.size()));
        ++countLines;
    }
    EXPECT_EQ(shown + lines + counted, 2 * flood);
    EXPECT_LE(countLines, size_t(seconds) + 2);
}

// ---- requests ------------------------------------------------------------------------------------------------

namespace {
// Two handlers (connections 2 and 3) behind a router, and a recorder bound before the router, which sees
// what the router passes on.
struct TwoHandlers {
    TwoHandlers() : first(2), second(3) {
        testsupport::ensureApp();
        testsupport::pumpPending();
        PeerIdentity a = first.identity(), b = second.identity();
        a.serverSerial = "SER-A", a.host = "hub-a", a.port = 7575;
        b.serverSerial = "SER-B", b.host = "hub-b", b.port = 7576;
        first.setIdentity(a);
        second.setIdentity(b);
        recorder.listen<EVT_PERFORM_USE_DEVICE, EVT_LIST_REVERSE_CLIENTS, EVT_SET_DEVICE_PASSWORD,
                        EVT_LIST_IGNORED_DEVICES, EVT_UNIGNORE_DEVICE_REQUEST, EVT_GET_TIME_IN_USE,
                        EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>();
        handlerA = std::make_unique<ProtocolHandler>(&first, &driverSlot);
        handlerB = std::make_unique<ProtocolHandler>(&second, &driverSlot);
        offered = {handlerA.get(), handlerB.get()};
        router = std::make_unique<RequestRouter>([this] { return offered; });
    }
    ~TwoHandlers() {
        offered.clear();
        handlerA.reset();
        handlerB.reset();
    }
    LogCapture log;
    FakePeer first, second;
    RecordingDriver driver;
    DriverSinkSlot driverSlot{&driver};
    ProtocolBusRecorder recorder;
    std::unique_ptr<ProtocolHandler> handlerA, handlerB;
    std::vector<ProtocolHandler*> offered;  // the handlers the router may pick; both unless a test narrows it
    std::unique_ptr<RequestRouter> router;  // bound after the recorder, so it sees the events first
};
}  // namespace

TEST(ProtocolHandler, EachRequestReachesOnlyItsOwnServer) {
    struct Case {
        const char* name;
        std::function<void()> post;
        uint8_t type;
        bool consumed;  // the addressed handler ends the delivery
    };
    const Case cases[] = {
        {"use", [] { Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 3)); }, MSG_BIND_DEVICE, false},
        {"stop using", [] { Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(5, 3)); }, MSG_UNBIND_DEVICE, false},
        {"rename by serial", [] { Bus::post<EVT_PERFORM_RENAME_SERVER>(RenameServerPayload("SER-B", "New")); }, MSG_RENAME_SERVER, false},
        {"rename by host and port",
         [] { Bus::post<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(RenameServerByHostnamePortEvent("HUB-B", 7576, "N")); },
         MSG_RENAME_SERVER, false},
        {"nickname", [] { Bus::post<EVT_SET_DEVICE_NICKNAME>(SetDeviceNicknamePayload(5, 3, 1, 2, "", "nick")); }, MSG_SET_DEVICE_NICKNAME, false},
        {"custom event handler", [] { Bus::post<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER>(AddressConnIdStringPayload(5, 3, "h")); }, MSG_SET_CUSTOM_EVENT_HANDLER, false},
        {"port power", [] { Bus::post<EVT_PORT_POWER_CONTROL>(PortPowerControlPayload(5, 3, true)); }, MSG_PORT_POWER, false},
        {"admin request", [] { Bus::postNumber<EVT_SERVER_ADMIN_REQUEST>(3); }, MSG_SERVER_ADMIN_REQUEST, false},
        {"remote exec", [] { Bus::post<EVT_REMOTE_EXEC_REQUEST>(EncryptedRequest(reinterpret_cast<const uint8_t*>("ab"), 2, 3)); }, MSG_REMOTE_EXEC_REQUEST, false},
        {"admin password", [] { Bus::post<EVT_SET_ADMIN_PASSWORD>(EncryptedRequest(reinterpret_cast<const uint8_t*>("ab"), 2, 3)); }, MSG_SET_ADMIN_PASSWORD, false},
        {"ignore", [] { Bus::post<EVT_IGNORE_DEVICE>(IgnoreDevicePayload(1, 2, 3, "s", true)); }, MSG_IGNORE_DEVICE, false},
        {"add reverse client", [] { Bus::post<EVT_ADD_REVERSE_CLIENT>(ReversePayload("SER-B", "me", 7573)); }, MSG_ADD_REVERSE_CLIENT, false},
        {"remove reverse client", [] { Bus::post<EVT_REMOVE_REVERSE_CLIENT>(ReversePayload("SER-B", "me", 7573)); }, MSG_REMOVE_REVERSE_CLIENT, false},
        {"unignore", [] { Bus::post<EVT_UNIGNORE_DEVICE_REQUEST>(AddressConnIdStringPayload(0, 3, "1:2")); }, MSG_UNIGNORE_DEVICE, true},
        {"list reverse clients", [] { Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload("SER-B")); }, MSG_LIST_REVERSE_CLIENTS, true},
        {"list ignored", [] { Bus::post<EVT_LIST_IGNORED_DEVICES>(AddressConnIdStringPayload(0, 3, "")); }, MSG_LIST_IGNORED_DEVICES, true},
        {"time in use", [] { Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(5, 3, "")); }, MSG_GET_TIME_IN_USE, true},
        {"device password", [] { Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(5, 3, "pw")); }, MSG_SET_DEVICE_PASSWORD, true},
        {"rendezvous switch", [] { Bus::post<EVT_TOGGLE_NEXLUME>(ToggleNexlumePayload("SER-B", true)); }, MSG_TOGGLE_NEXLUME, false},
        {"claim port", [] { Bus::post<EVT_CLAIM_PORT>(QualifiedAddressPayload(5, 3)); }, MSG_CLAIM_PORT, false},
        {"release port", [] { Bus::post<EVT_RELEASE_PORT>(QualifiedAddressPayload(5, 3)); }, MSG_RELEASE_PORT, false},
    };
    TwoHandlers t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t aBefore = t.first.requests().size(), bBefore = t.second.requests().size();
        const size_t seenBefore = t.recorder.total();
        c.post();
        testsupport::pumpPending();
        EXPECT_EQ(t.first.requests().size(), aBefore);
        ASSERT_EQ(t.second.requests().size(), bBefore + 1);
        EXPECT_EQ(t.second.requests().back().type, c.type);
        const bool recorded = t.recorder.total() > seenBefore;
        if (c.type == MSG_BIND_DEVICE || c.consumed) {
            EXPECT_EQ(recorded, !c.consumed);
        }
    }
    EXPECT_EQ(t.driver.beforeStop(), std::vector<uint32_t>{5});
}

TEST(ProtocolHandler, RequestsForNoKnownConnectionSendNothingAndPassOn) {
    TwoHandlers t;
    Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(5, 9, ""));
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload("ser-b"));  // the serial compares case-sensitively
    Bus::post<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(RenameServerByHostnamePortEvent("hub-b", 7575, "N"));
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 9));
    testsupport::pumpPending();
    EXPECT_TRUE(t.first.requests().empty());
    EXPECT_TRUE(t.second.requests().empty());
    EXPECT_EQ(t.recorder.count(EVT_GET_TIME_IN_USE), 1u);
    EXPECT_EQ(t.recorder.count(EVT_LIST_REVERSE_CLIENTS), 1u);
    EXPECT_EQ(t.recorder.count(EVT_PERFORM_USE_DEVICE), 1u);
}

TEST(ProtocolHandler, IgnoreRequestsToOldServersShowTheVersionInstead) {
    struct Case {
        uint8_t major, minor, revision;
        bool sent;
    };
    for (const Case& c : {Case{2, 4, 2, false}, Case{2, 4, 3, true}, Case{3, 0, 0, true}}) {
        TwoHandlers t;
        PeerIdentity b = t.second.identity();
        b.serverMajor = c.major, b.serverMinor = c.minor, b.serverRevision = c.revision;
        t.second.setIdentity(b);
        Bus::post<EVT_IGNORE_DEVICE>(IgnoreDevicePayload(1, 2, 3, "", false));
        testsupport::pumpPending();
        EXPECT_EQ(t.second.requests().size(), c.sent ? 1u : 0u);
        ASSERT_EQ(t.recorder.count(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX), c.sent ? 0u : 1u);
        if (!c.sent) {
            const MessageBoxEvent box = *Bus::payloadOf<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(
                *t.recorder.of(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX)[0]);
            EXPECT_EQ(box.text, "Only supported with server version 2.4.3 or later.\n\nThis server is version 2.4.2");
            EXPECT_EQ(box.style, 516);
        }
    }
}

TEST(ProtocolHandler, HandlersTheRouterIsNotOfferedSendNothing) {
    TwoHandlers t;
    t.offered = {t.handlerA.get()};  // connection 3 is closing
    Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 3));
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload("SER-B"));
    testsupport::pumpPending();
    EXPECT_TRUE(t.second.requests().empty());
    EXPECT_EQ(t.recorder.count(EVT_LIST_REVERSE_CLIENTS), 1u) << "a request nobody takes goes on";
}
