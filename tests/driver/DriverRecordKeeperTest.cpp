#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/BindAckMessages.h"
#include "driver/BindAckReader.h"
#include "driver/DriverRecordKeeper.h"
#include "support/ChildProcess.h"
#include "foundation/EventBus.h"
#include "foundation/QualifiedAddressPayload.h"
#include "support/WxTestApp.h"

namespace {

// A bind answer of `connectionId` for a device of `speed` with one interface of `interfaceClass`.
QualifiedMsg bindAck(uint32_t address, uint16_t connectionId, uint8_t speed = 2, uint8_t interfaceClass = 3) {
    return QualifiedMsg{testsupport::bindAck(address, speed, interfaceClass), connectionId};
}

QualifiedMsg record(uint8_t type, uint32_t address, uint16_t connectionId) {
    MessagePtr m = Message::allocate(type, 4);
    m->address = address;
    return QualifiedMsg{std::move(m), connectionId};
}

// The refusals, stops and freed addresses the keeper posts, in their order; a stop for `markerAddress` ends
// what a test waits for.
struct BusOrder : wxEvtHandler {
    static constexpr uint32_t markerAddress = 0xFFFFFF;
    BusOrder() {
        subscriptions.add<EVT_PERFORM_STOP_USING_DEVICE>(this, &BusOrder::onStop);
        subscriptions.add<EVT_DEVICE_REFUSED_FOR_ADDRESS>(this, &BusOrder::onRefused);
        subscriptions.add<EVT_LOCAL_ADDRESS_FREED>(this, &BusOrder::onFreed);
    }
    void onStop(wxThreadEvent& e) {
        if (auto p = Bus::payloadOf<EVT_PERFORM_STOP_USING_DEVICE>(e)) {
            if (p->address == markerAddress) marked = true;
            else order.push_back("stop " + std::to_string(p->address));
        }
    }
    void onRefused(wxThreadEvent& e) {
        if (auto p = Bus::payloadOf<EVT_DEVICE_REFUSED_FOR_ADDRESS>(e)) order.push_back("refused " + std::to_string(p->address));
    }
    void onFreed(wxThreadEvent&) { order.push_back("freed"); }
    // Everything posted before this call, in order.
    std::vector<std::string> settle() {
        marked = false;
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(markerAddress, 0));
        testsupport::pumpUntil([this] { return marked; });
        std::vector<std::string> seen;
        seen.swap(order);
        return seen;
    }
    std::vector<std::string> order;
    bool marked = false;
    Bus::Subscriptions subscriptions;  // last: unbinds first
};

class RecordKeeperTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ensureApp(); }

    LocalAddressTable addresses;
    std::mutex attachedMutex;
    DriverRecordKeeper::AttachedDevices attached;
    UsbDisks disks;
    DriverRecordKeeper keeper{addresses, attachedMutex, attached, disks};
};

}  // namespace

TEST_F(RecordKeeperTest, EachRecordIsSentWithTheAddressTheDriverKnowsOrDropped) {
    const uint8_t local = addresses.compress(0x20, 1);  // device 0x20 of connection 1 is attached
    ASSERT_NE(local, 0);
    struct Case {
        const char* what;
        uint32_t serverAddress;
        uint16_t connectionId;
        bool sent;
        uint32_t addressSent;
    } cases[] = {
        {"an attached device's answer", 0x20, 1, true, local},
        {"a detached device's late answer", 0x21, 1, false, 0},
        {"the same address on another connection", 0x20, 2, false, 0},
        {"a record for no device", 0, 1, true, 0},
        {"a hub record", 0x20, QualifiedMsg::hubConnectionId, true, 0x20},
    };
    for (const Case& c : cases) {
        QualifiedMsg r = record(MSG_CTRL_TRANSFER_ACK, c.serverAddress, c.connectionId);
        EXPECT_EQ(keeper.prepare(r, c.serverAddress), c.sent) << c.what;
        if (c.sent) {
            EXPECT_EQ(uint32_t(r.msg->address), c.addressSent) << c.what;
        }
    }
}

TEST_F(RecordKeeperTest, BindAnswersAttachDevicesAndDisksUntilTheyAreDetached) {
    QualifiedMsg mouse = bindAck(0x30, 1);
    QualifiedMsg disk = bindAck(0x31, 1, 2, 8);
    ASSERT_TRUE(keeper.prepare(mouse, 0x30));
    ASSERT_TRUE(keeper.prepare(disk, 0x31));
    EXPECT_EQ(uint32_t(mouse.msg->address), addresses.find(0x30, 1));
    EXPECT_EQ(uint32_t(disk.msg->address), addresses.find(0x31, 1));
    EXPECT_EQ(attached.size(), 2u);
    EXPECT_EQ(disks.usbAddress(0x30, 1), -1);
    EXPECT_EQ(disks.usbAddress(0x31, 1), 0);  // a disk whose USB address is not known yet

    keeper.detached(0x31, 1);
    EXPECT_EQ(addresses.find(0x31, 1), 0);
    EXPECT_EQ(disks.usbAddress(0x31, 1), -1);
    EXPECT_EQ(attached.count(LocalAddressTable::deviceKey(1, 0x31)), 0u);
    EXPECT_EQ(attached.count(LocalAddressTable::deviceKey(1, 0x30)), 1u);

    // A closed connection frees what is left of it; the record itself is bookkeeping only.
    QualifiedMsg removal = record(MSG_REMOVE_CONNECTION, 0, 0);
    EXPECT_FALSE(keeper.prepare(removal, 1));
    EXPECT_EQ(addresses.usedCount(), 0u);
}

// A SuperSpeed device is stopped without taking an address or counting as a shortage; an address freed
// ends a shortage only when there was one, and a closed connection that held no address frees nothing.
TEST_F(RecordKeeperTest, RefusalsTakeNoAddressAndOnlyAFreedAddressEndsAShortage) {
    BusOrder bus;
    ASSERT_NE(addresses.compress(0x50, 1), 0);
    QualifiedMsg superSpeed = bindAck(0x40, 1, BindAckReader::superSpeed);
    EXPECT_FALSE(keeper.prepare(superSpeed, 0x40));
    EXPECT_EQ(addresses.usedCount(), 1u);
    keeper.detached(0x50, 1);  // no shortage: nothing to tell
    EXPECT_EQ(bus.settle(), std::vector<std::string>({"stop 64"}));

    for (uint32_t a = 1; a <= LocalAddressTable::slotCount; ++a) ASSERT_NE(addresses.compress(0x1000 + a, 2), 0);
    QualifiedMsg late = bindAck(0x41, 1);
    EXPECT_FALSE(keeper.prepare(late, 0x41));
    QualifiedMsg emptyConnection = record(MSG_REMOVE_CONNECTION, 0, 0);
    EXPECT_FALSE(keeper.prepare(emptyConnection, 3));  // held no address
    EXPECT_EQ(bus.settle(), std::vector<std::string>({"refused 65", "stop 65"}));
    QualifiedMsg closedConnection = record(MSG_REMOVE_CONNECTION, 0, 0);
    EXPECT_FALSE(keeper.prepare(closedConnection, 2));
    EXPECT_EQ(bus.settle(), std::vector<std::string>({"freed"}));
    EXPECT_EQ(addresses.usedCount(), 0u);
    EXPECT_TRUE(attached.empty());
}
