#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/BindAckMessages.h"
#include "driver/BindAckReader.h"
#include "driver/CapturingServerLink.h"
#include "support/FakeTools.h"
#include "driver/OSXClientDriver.h"
#include "link/DataPathLoop.h"
#include "support/SimProcess.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/SetDebugLevelPayload.h"
#include "platform/BackgroundThread.h"
#include "platform/SocketDriverUserClient.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"

namespace {

using namespace std::chrono_literals;

using testsupport::bindAck;

MessagePtr answer(uint8_t type, uint32_t address, uint32_t dataLen = 4) {
    MessagePtr m = Message::allocate(type, dataLen);
    m->address = address;
    return m;
}

// Records the bus events the channel posts.
struct BusRecorder : wxEvtHandler {
    BusRecorder() {
        subscriptions.add<EVT_PERFORM_STOP_USING_DEVICE>(this, &BusRecorder::onStop);
        subscriptions.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &BusRecorder::onBox);
        subscriptions.add<EVT_DEVICE_REFUSED_FOR_ADDRESS>(this, &BusRecorder::onRefused);
        subscriptions.add<EVT_LOCAL_ADDRESS_FREED>(this, &BusRecorder::onFreed);
    }
    void onStop(wxThreadEvent& e) {
        if (auto p = Bus::payloadOf<EVT_PERFORM_STOP_USING_DEVICE>(e)) {
            stops.push_back(*p);
            order.push_back("stop " + std::to_string(p->address));
        }
    }
    void onRefused(wxThreadEvent& e) {
        if (auto p = Bus::payloadOf<EVT_DEVICE_REFUSED_FOR_ADDRESS>(e)) order.push_back("refused " + std::to_string(p->address));
    }
    void onFreed(wxThreadEvent&) { order.push_back("freed"); }
    void onBox(wxThreadEvent& e) {
        if (auto p = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(e)) boxes.push_back(*p);
    }
    std::vector<QualifiedAddressPayload> stops;
    std::vector<MessageBoxEvent> boxes;
    std::vector<std::string> order;  // refusals, stops and freed addresses as they came
    Bus::Subscriptions subscriptions;  // last: unbinds first
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ensureApp(); }

    std::unique_ptr<OSXClientDriver> makeDriver(SimProcess& sim) {
        link.addConnection(1, 6, 2, 1);
        link.addConnection(2, 6, 2, 1);
        auto driver = std::make_unique<OSXClientDriver>(&app, false, &link,
                                                        std::make_unique<SocketDriverUserClient>(sim.socketPath()));
        driver->setHubLoginTimeout(3s);
        return driver;
    }

    // A bridge bound to `sim` with a USB disk attached (0x1234 of connection 1, USB address 2), whose unmount
    // finds disk4 under the virtual host (QV_USB_REGISTRY, for the rest of the test).
    std::unique_ptr<OSXClientDriver> driverWithUsbDisk(SimProcess& sim) {
        const std::string registry = registryDir.file("registry.txt");
        testsupport::writeFile(registry, "disk4\t2\tQuorvane USB Host Controller\n");
        setenv("QV_USB_REGISTRY", registry.c_str(), 1);
        auto driver = makeDriver(sim);
        if (!driver->bindToDriver()) return nullptr;
        driver->queueTx(bindAck(0x1234, 2, 8), 1);
        if (!testsupport::pumpUntil([&] { return driver->usbDiskAddress(0x1234, 1) == 2; })) return nullptr;
        return driver;
    }
    void TearDown() override { unsetenv("QV_USB_REGISTRY"); }

    FakeApplication app;
    CapturingServerLink link;
    testsupport::TempDir registryDir;
};

}  // namespace

TEST_F(ChannelTest, BindsLogsInAndClosesInOrder) {
    SimProcess sim;
    ASSERT_TRUE(sim.ready());
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    EXPECT_EQ(driver->getDriverVersion(), 2);
    driver->shutdown();
    ASSERT_TRUE(sim.waitRecords("SELECTOR 1"));
    std::vector<std::string> calls;
    for (const std::string& line : sim.records())
        if (line.rfind("SELECTOR", 0) == 0 || line.rfind("LOG", 0) == 0) calls.push_back(line);
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(calls[0], "SELECTOR 0");
    EXPECT_EQ(calls[1], "SELECTOR 2");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SELECTOR 6 size=52428800"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SELECTOR 8 size=52428800"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "LOGIN version=2"), calls.end());
    EXPECT_EQ(calls.back(), "SELECTOR 1");
    EXPECT_EQ(sim.countRecords("LOGOUT"), 1);
}

TEST_F(ChannelTest, BindingFailuresAreReportedAndLeaveNothingRunning) {
    // Only the case without an answer waits for the short hub-login limit; the others get a limit that a
    // loaded machine cannot reach, so a late answer is not mistaken for none.
    struct Case {
        const char* name;
        std::vector<std::string> simArgs;
        const char* logText;
        std::chrono::milliseconds hubLoginTimeout;
    } cases[] = {
        {"driver version 1", {"--version", "1"},
         "Driver <-> Client mismatch. Installed driver is version 1, this client supports version 2 only.", 10s},
        {"open refused", {"--refuse-open"}, "IOConnectCallMethod (open) error system=38 sub=0000 code=02c1", 10s},
        {"login refused", {"--refuse-login"}, "IOConnectCallMethod (login) error", 10s},
        {"no login answer", {"--no-login-answer"}, "The driver did not answer the hub login within 300 ms", 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.ready());
        auto driver = makeDriver(sim);
        driver->setHubLoginTimeout(c.hubLoginTimeout);
        EXPECT_FALSE(driver->bindToDriver());
        EXPECT_TRUE(log.waitFor(c.logText));  // a record made on another thread reaches the capture a little later
        EXPECT_TRUE(sim.waitRecords("CLOSED"));  // the connection is closed again
    }
}

TEST_F(ChannelTest, MissingDriverServiceIsReported) {
    LogCapture log;
    testsupport::TempDir dir;
    OSXClientDriver driver(&app, false, &link, std::make_unique<SocketDriverUserClient>(dir.file("none.sock")));
    EXPECT_FALSE(driver.bindToDriver());
    EXPECT_TRUE(log.contains("IOIteratorNext = 0. com_quorvane_qvhcd is not correctly registered in the kernel"));
}

TEST_F(ChannelTest, AttachedDeviceTrafficFlowsBothWaysWithAddressTranslation) {
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(0x1234, 2, 8), 1);  // a USB disk
    driver->queueTx(bindAck(0x99, 2), 2);
    ASSERT_TRUE(sim.waitRecords("ATTACH local=5 speed=2 usb=3"));
    EXPECT_EQ(sim.countRecords("ATTACH local=4 speed=2 usb=2"), 1);
    EXPECT_EQ(sim.countRecords("RX type=39 address=4"), 1);
    EXPECT_EQ(driver->getBindingsCount(), 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return driver->usbDiskAddress(0x1234, 1) == 2; }));
    EXPECT_EQ(driver->usbDiskAddress(0x99, 2), -1);  // not a disk

    sim.command("request 4 13 8");
    sim.command("request 5 18 16");
    ASSERT_TRUE(link.waitCount(2));
    uint16_t connectionId = 0;
    const MSG_HEADER* first = link.at(0, &connectionId);
    EXPECT_EQ(+first->type, MSG_CTRL_TRANSFER);
    EXPECT_EQ(+first->address, 0x1234u);
    EXPECT_EQ(connectionId, 1);
    const MSG_HEADER* second = link.at(1, &connectionId);
    EXPECT_EQ(+second->address, 0x99u);
    EXPECT_EQ(+second->dataLen, 16u);
    EXPECT_EQ(connectionId, 2);

    driver->queueTx(answer(MSG_CTRL_TRANSFER_ACK, 0x1234), 1);
    driver->queueTx(answer(MSG_DRIVER_REPLY_19, 0x5555), 1);  // a device that is not attached: dropped
    driver->queueTx(answer(MSG_DRIVER_REPLY_19, 0x99), 2);
    ASSERT_TRUE(sim.waitRecords("RX type=19 address=5"));
    EXPECT_EQ(sim.countRecords("RX type=14 address=4 dataLen=4"), 1);
    EXPECT_EQ(sim.countRecords("RX type=19"), 1);
    driver->shutdown();
}

TEST_F(ChannelTest, SuperSpeedDeviceIsRefusedWithAStopRequestAndAMessage) {
    BusRecorder bus;
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(0x42, 3, 8, "Fast Stick"), 1);
    driver->queueTx(answer(MSG_CTRL_TRANSFER_ACK, 0), QualifiedMsg::hubConnectionId);  // a marker after it
    ASSERT_TRUE(sim.waitRecords("RX type=14"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !bus.stops.empty() && !bus.boxes.empty(); }));
    EXPECT_EQ(sim.countRecords("RX type=39"), 0);
    EXPECT_EQ(driver->getBindingsCount(), 0);
    ASSERT_EQ(bus.stops.size(), 1u);
    EXPECT_EQ(bus.stops[0].address, 0x42u);
    EXPECT_EQ(bus.stops[0].connectionId, 1);
    ASSERT_EQ(bus.boxes.size(), 1u);
    EXPECT_EQ(bus.boxes[0].text, "\"Fast Stick\" is a USB 3.0 device, plug it into a USB 2.0 hub or port before using.");
    EXPECT_EQ(bus.boxes[0].style, 260);
    driver->shutdown();
}

TEST_F(ChannelTest, ShutdownDetachesEveryDeviceBeforeTheHubLogout) {
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(7, 2), 1);
    driver->queueTx(bindAck(8, 2), 2);
    ASSERT_TRUE(sim.waitRecords("ATTACH", 2));
    driver->shutdown();
    EXPECT_EQ(driver->getBindingsCount(), 0);
    std::vector<std::string> order;
    for (const std::string& line : sim.records())
        if (line.rfind("DETACH", 0) == 0 || line == "LOGOUT") order.push_back(line);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[2], "LOGOUT");
    EXPECT_NE(std::find(order.begin(), order.end(), "DETACH local=4"), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), "DETACH local=5"), order.end());
    driver->shutdown();  // a second shutdown does nothing
}

TEST_F(ChannelTest, DetachedDevicesAndClosedConnectionsFreeTheirLocalAddresses) {
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(7, 2), 1);
    driver->queueTx(bindAck(8, 2), 2);
    ASSERT_TRUE(sim.waitRecords("ATTACH", 2));
    driver->queueTx(answer(MSG_DEVICE_UNBIND_ACK, 7), 1);  // the server's unbind answer
    ASSERT_TRUE(sim.waitRecords("DETACH local=4"));
    ConnectionEvent closed;
    closed.connectionId = 2;
    closed.state = 8;
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(closed);
    testsupport::pumpPending();
    ASSERT_TRUE(sim.waitRecords("DETACH local=5"));
    EXPECT_EQ(driver->getBindingsCount(), 0);
    driver->queueTx(bindAck(9, 2), 1);
    EXPECT_TRUE(sim.waitRecords("ATTACH local=4"));
    EXPECT_EQ(sim.countRecords("RX type=38"), 0);  // the removal marker never reaches the driver
    driver->shutdown();
}

TEST_F(ChannelTest, OutOfLocalAddressesStopsTheDeviceInsteadOfSendingAddressZero) {
    BusRecorder bus;
    LogCapture log;
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    for (uint32_t i = 0; i < LocalAddressTable::slotCount; ++i) driver->queueTx(bindAck(1000 + i, 2), 1);
    // Auto-Use All on a farm: many more devices than addresses, each answered and given back.
    const uint32_t refused = 300;
    for (uint32_t i = 0; i < refused; ++i) driver->queueTx(bindAck(5000 + i, 2, 3, "Stick"), 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bus.stops.size() == refused; }));
    ASSERT_TRUE(sim.waitRecords("ATTACH", int(LocalAddressTable::slotCount)));
    EXPECT_TRUE(log.contains("Internal error, out of addresses! Device 5000 of connection 2 is not attached"));
    EXPECT_EQ(bus.stops[0].address, 5000u);
    EXPECT_EQ(bus.stops[0].connectionId, 2);
    EXPECT_EQ(sim.countRecords("RX type=39 address=0 "), 0);
    EXPECT_EQ(driver->getBindingsCount(), int(LocalAddressTable::slotCount));
    // The user is told once; the log has a few lines, not one a device.
    ASSERT_EQ(bus.boxes.size(), 1u);
    EXPECT_EQ(bus.boxes[0].text, "The virtual USB host controller has no free address left: at most 251 devices can "
                                 "be used at once, so \"Stick\" was not attached. Stop using a device before using "
                                 "another one.");
    EXPECT_EQ(bus.boxes[0].style, 260);
    EXPECT_LE(log.count("out of addresses"), 5);
    // The core hears of each refusal before the device's stop is asked for.
    ASSERT_EQ(bus.order.size(), size_t(2 * refused));
    for (uint32_t i = 0; i < refused; ++i) {
        EXPECT_EQ(bus.order[2 * i], "refused " + std::to_string(5000 + i));
        EXPECT_EQ(bus.order[2 * i + 1], "stop " + std::to_string(5000 + i));
    }
    // A detached device ends the shortage (once, however many addresses free): the next one is told again.
    bus.order.clear();
    driver->queueTx(answer(MSG_DEVICE_UNBIND_ACK, 1000), 1);
    driver->queueTx(answer(MSG_DEVICE_UNBIND_ACK, 1001), 1);
    ASSERT_TRUE(sim.waitRecords("DETACH local=5"));
    driver->queueTx(bindAck(6000, 2), 2);
    ASSERT_TRUE(sim.waitRecords("ATTACH local=4"));
    driver->queueTx(bindAck(6001, 2), 2);
    ASSERT_TRUE(sim.waitRecords("ATTACH local=5"));
    driver->queueTx(bindAck(6002, 2), 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bus.boxes.size() == 2; }));
    testsupport::pumpPending();
    EXPECT_EQ(bus.order, (std::vector<std::string>{"freed", "refused 6002", "stop 6002"}));
    // A connection's end frees its devices' addresses: that ends this shortage too.
    bus.order.clear();
    ConnectionEvent closed;
    closed.connectionId = 2;
    closed.state = 8;
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(closed);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !bus.order.empty(); }));
    EXPECT_EQ(bus.order, std::vector<std::string>{"freed"});
    driver->shutdown();
}

TEST_F(ChannelTest, OversizedDriverMessageIsDroppedAndTheChannelGoesOn) {
    LogCapture log;
    SimProcess sim;
    auto driver = makeDriver(sim);
    driver->setBufferSize(4096);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(7, 2), 1);
    ASSERT_TRUE(sim.waitRecords("ATTACH"));
    sim.command("raw 13 4 8000");
    sim.command("request 4 13 100");
    ASSERT_TRUE(link.waitCount(1));
    EXPECT_EQ(+link.at(0)->dataLen, 100u);
    EXPECT_TRUE(log.contains("larger than the 4096-byte receive buffer was dropped"));
    driver->queueTx(answer(MSG_CTRL_TRANSFER_ACK, 7, 5000), 1);  // too long for the transmit buffer
    driver->queueTx(answer(MSG_CTRL_TRANSFER_ACK, 7, 10), 1);
    ASSERT_TRUE(sim.waitRecords("RX type=14 address=4 dataLen=10"));
    EXPECT_EQ(sim.countRecords("dataLen=5000"), 0);
    EXPECT_TRUE(log.contains("is larger than the driver buffer; dropped"));
    driver->shutdown();
}

TEST_F(ChannelTest, ReceiveThreadEndsOnTheEleventhFailureWhenTheDriverIsGone) {
    LogCapture log;
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    sim.kill();
    ASSERT_TRUE(log.waitFor("Driver rx error", 5s));
    // The receive side logs its end after its last read: no error line comes after this one.
    ASSERT_TRUE(log.waitFor("The connection to the driver was lost", 5s));
    EXPECT_EQ(log.count("Driver rx error"), 11);
    const auto start = std::chrono::steady_clock::now();
    driver->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The unmount runs on the bridge's own thread, under none of its locks: the caller goes on at once, and
// the stop-using request follows the unmount's end.
TEST_F(ChannelTest, StopUsingAUsbDiskSendsTheRequestAfterTheUnmountWithoutHoldingTheCaller) {
    FakeTools tools;
    tools.hold("diskutil");
    SimProcess sim;
    auto driver = driverWithUsbDisk(sim);
    ASSERT_TRUE(driver);
    driver->queueTx(bindAck(0x77, 2, 3), 1);  // not a disk
    std::atomic<int> requests{0};
    driver->beforeStopUsingDevice(0x77, 1, [&] { ++requests; });
    EXPECT_EQ(requests.load(), 1) << "a device that is no disk: the request goes at once";
    driver->beforeStopUsingDevice(0x1234, 1, [&] { ++requests; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tools.callsOf("diskutil").size() == 1; }));
    EXPECT_EQ(tools.callsOf("diskutil"), std::vector<std::string>{"diskutil\tunmountDisk\t/dev/disk4"});
    EXPECT_EQ(requests.load(), 1) << "the disk's request waits for its unmount";
    EXPECT_EQ(driver->usbDiskAddress(0x1234, 1), -1) << "the disks' lock is free while the tool runs";
    tools.release("diskutil");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return requests.load() == 2; }));
    unsetenv("QV_USB_REGISTRY");
    driver->shutdown();
}

// At exit the bridge does not wait for an unmount under way: the tool is killed, the stop-using request
// still follows, and the bridge is gone long before the tool's 60-second limit.
TEST_F(ChannelTest, DeletingTheBridgeDuringAnUnmountAbandonsTheToolAtOnce) {
    FakeTools tools;
    tools.hold("diskutil");
    SimProcess sim;
    auto driver = driverWithUsbDisk(sim);
    ASSERT_TRUE(driver);
    std::atomic<int> requests{0};
    driver->beforeStopUsingDevice(0x1234, 1, [&] { ++requests; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tools.callsOf("diskutil").size() == 1; }));
    driver->shutdown();
    driver->unbindEvents();  // on this thread: the rest of the deletion may run on another
    auto deleted = std::async(std::launch::async, [&] { driver.reset(); });
    ASSERT_EQ(deleted.wait_for(20s), std::future_status::ready) << "the bridge waited for the unmount";
    EXPECT_EQ(requests.load(), 1) << "the stop-using request still goes out";
    // Nothing ever wrote to the tool's hold pipe: it stopped waiting only because it was killed.
    const std::string holdPipe = tools.stateDir() + "/hold-diskutil";
    EXPECT_LT(open(holdPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0) << "the tool still waits";
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(ChannelTest, DebugLevelAndDriverCommandsGoToTheDriver) {
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    Bus::post<EVT_SET_DRIVER_DEBUG_LEVEL>(SetDebugLevelPayload(1, "1700000000000000"));
    Bus::postText<EVT_SEND_DRIVER_COMMAND>("dump");
    testsupport::pumpPending();
    ASSERT_TRUE(sim.waitRecords("RX type=52"));
    EXPECT_EQ(sim.countRecords("RX type=46 address=0 dataLen=33"), 1);
    EXPECT_EQ(sim.countRecords("RX type=52 address=0 dataLen=5 p2=0 data=64756d7000"), 1);
    driver->shutdown();
}

TEST_F(ChannelTest, StopUsingAUsbDiskUnmountsOnlyItsDiskUnderTheVirtualHost) {
    FakeTools tools;
    testsupport::TempDir dir;
    const std::string registry = dir.file("registry.txt");
    testsupport::writeFile(registry, "disk2\t2\tSome Other Hub\n"
                                 "disk3;x\t2\tQuorvane USB Host Controller\n"
                                 "disk4\t2\tQuorvane USB Host Controller\n"
                                 "disk5\t2\tQuorvane USB Host Controller\n");
    setenv("QV_USB_REGISTRY", registry.c_str(), 1);
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(0x1234, 2, 8), 1);  // a USB disk: the stand-in gives it USB address 2
    driver->queueTx(bindAck(0x77, 2, 3), 1);    // not a disk
    ASSERT_TRUE(testsupport::pumpUntil([&] { return driver->usbDiskAddress(0x1234, 1) == 2; }));
    driver->handleBeforeStopUsingDevice(0x77, 1);
    EXPECT_TRUE(tools.callsOf("diskutil").empty());
    driver->handleBeforeStopUsingDevice(0x1234, 1);
    EXPECT_EQ(tools.callsOf("diskutil"), std::vector<std::string>{"diskutil\tunmountDisk\t/dev/disk4"});
    EXPECT_EQ(driver->usbDiskAddress(0x1234, 1), -1);
    driver->handleBeforeStopUsingDevice(0x1234, 1);  // entry gone: nothing more
    EXPECT_EQ(tools.callsOf("diskutil").size(), 1u);
    unsetenv("QV_USB_REGISTRY");
    driver->shutdown();
}

namespace {
// A socket on the data-path loop whose input makes the loop run `job`, as a link's answers do.
class LoopTrigger : public DataPathLoop::Client {
public:
    LoopTrigger(DataPathLoop& loop, std::function<void()> job) : loop_(loop), job_(std::move(job)) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        EXPECT_TRUE(loop_.add(fds_[0], this));
    }
    ~LoopTrigger() override {
        loop_.remove(fds_[0]);
        close(fds_[0]);
        close(fds_[1]);
    }
    void fire() { EXPECT_EQ(send(fds_[1], "x", 1, 0), 1); }
    void onReadable() override {
        char byte;
        while (recv(fds_[0], &byte, 1, MSG_DONTWAIT) == 1) {
            job_();
            ++runs;
        }
    }
    void onWritable() override {}
    std::atomic<int> runs{0};

private:
    DataPathLoop& loop_;
    std::function<void()> job_;
    int fds_[2] = {-1, -1};
};
}  // namespace

// The dataLen of each "RX type=<type> address=<local>" record of the stand-in driver, in the order received.
std::vector<uint32_t> lengthsOf(SimProcess& sim, const std::string& typeAndAddress) {
    std::vector<uint32_t> lengths;
    const std::string prefix = "RX " + typeAndAddress + " dataLen=";
    for (const std::string& line : sim.records()) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) lengths.push_back(uint32_t(std::stoul(line.substr(at + prefix.size()))));
    }
    return lengths;
}

// Large answers of one device and small ones of another, handed in at once from two threads (one of lowered
// priority, as a link's handler thread is), all reach the driver, each device's in the order handed in.
TEST_F(ChannelTest, LargeAndSmallAnswersOfTwoDevicesFromTwoThreadsArriveEachInItsOrder) {
    SimProcess sim;
    auto driver = makeDriver(sim);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(0x1234, 2), 1);
    driver->queueTx(bindAck(0x99, 2), 2);
    ASSERT_TRUE(sim.waitRecords("ATTACH local=5 speed=2 usb=3"));
    const uint32_t large = uint32_t(ClientDriver::bulkFromBytes);
    std::vector<uint32_t> sentLarge, sentSmall;
    for (uint32_t i = 0; i < 12; ++i) sentLarge.push_back(i % 3 == 0 ? large + i : 100 + i);
    for (uint32_t i = 0; i < 200; ++i) sentSmall.push_back(200 + i);
    std::thread bulk([&] {
        BackgroundThread::lowerCurrent();
        for (uint32_t length : sentLarge) driver->tx(answer(MSG_DRIVER_REPLY_19, 0x1234, length), 1);
    });
    std::thread small([&] {
        for (uint32_t length : sentSmall) driver->tx(answer(MSG_DRIVER_REPLY_19, 0x99, length), 2);
    });
    bulk.join();
    small.join();
    ASSERT_TRUE(sim.waitRecords("RX type=19 address=", int(sentLarge.size() + sentSmall.size()), 20s));
    EXPECT_EQ(lengthsOf(sim, "type=19 address=4"), sentLarge);
    EXPECT_EQ(lengthsOf(sim, "type=19 address=5"), sentSmall);
    driver->shutdown();
}

// Answers handed in on the data-path loop are sent by the loop itself, many per send, in order and with their
// local address, past the send's message and byte limits; once the driver stops reading, the loop still goes
// round (the rest waits on the transmit thread), and the close does not wait for the driver.
TEST_F(ChannelTest, AnswersFromTheLoopReachTheDriverInOrderAndAStalledDriverNeverHoldsTheLoop) {
    SimProcess sim;
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    auto driver = makeDriver(sim);
    driver->useDataLoop(&loop);
    ASSERT_TRUE(driver->bindToDriver());
    driver->queueTx(bindAck(0x1234, 2), 1);
    ASSERT_TRUE(sim.waitRecords("ATTACH local=4"));
    constexpr int count = 600;  // more than one send takes, about 1 MiB
    LoopTrigger answers(loop, [&] {
        for (uint32_t i = 1; i <= count; ++i) driver->tx(answer(MSG_CTRL_TRANSFER_ACK, 0x1234, 1000 + i), 1);
    });
    answers.fire();
    ASSERT_TRUE(sim.waitRecords("RX type=14 address=4", count, 20s));
    const std::vector<uint32_t> lengths = lengthsOf(sim, "type=14 address=4");
    ASSERT_EQ(lengths.size(), size_t(count));
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(lengths[i], 1001 + i) << "answer " << i;

    sim.command("stop-reading");
    LoopTrigger large(loop, [&] {
        for (int i = 0; i < 200; ++i) driver->tx(answer(MSG_CTRL_TRANSFER_ACK, 0x1234, 16384), 1);
    });
    LoopTrigger marker(loop, [] {});
    large.fire();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return large.runs.load() == 1; }, 10s));
    marker.fire();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return marker.runs.load() == 1; }, 10s))
        << "the loop waited for a driver that does not read";
    const auto start = std::chrono::steady_clock::now();
    driver->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}
