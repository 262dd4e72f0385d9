// The driver's messages for a link without room wait in that link's hold: the other links go on at once,
// the order per link is kept, a full hold makes its sender wait, and a close or stop frees what was held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/LinkHolds.h"
#include "link/Message.h"
#include "support/ChildProcess.h"

namespace {

// Connections 1 and 2 exist; each has room or not as the test says. What a connection takes is recorded
// by its usbParam2 and freed.
class RoomLink : public DriverServerLink {
public:
    void setRoom(uint16_t connectionId, bool room) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            room_[connectionId] = room;
        }
        changed_.notify_all();
    }
    // The connection closes: it takes nothing more, and a sender waiting for its room goes on.
    void close(uint16_t connectionId) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_[connectionId] = true;
        }
        changed_.notify_all();
    }
    // A sender for any id, as a link hands out before it knows better: one for an unknown or closed
    // connection refuses each message (Gone) without reporting itself gone.
    std::shared_ptr<LinkSender> senderFor(uint16_t connectionId) override {
        return std::make_shared<Sender>(this, connectionId);
    }

    std::vector<uint32_t> taken(uint16_t connectionId) {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_[connectionId];
    }
    bool waitTaken(uint16_t connectionId, size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return taken_[connectionId].size() >= count; });
    }

private:
    class Sender : public LinkSender {
    public:
        Sender(RoomLink* link, uint16_t connectionId) : link_(link), connectionId_(connectionId) {}
        Result trySend(MessagePtr&& message, std::chrono::milliseconds roomWait) override {
            return link_->take(connectionId_, std::move(message), roomWait);
        }
        bool send(MessagePtr message) override {
            return link_->take(connectionId_, std::move(message), std::chrono::hours(1)) == Result::Taken;
        }
        bool serverVersion(uint32_t*) override { return false; }
        bool gone() const override { return false; }

    private:
        RoomLink* const link_;
        const uint16_t connectionId_;
    };

    LinkSender::Result take(uint16_t connectionId, MessagePtr&& message, std::chrono::milliseconds roomWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto gone = [&] { return (connectionId != 1 && connectionId != 2) || closed_[connectionId]; };
        if (!changed_.wait_for(lock, roomWait, [&] { return room_[connectionId] || gone(); }))
            return LinkSender::Result::NoRoom;
        if (gone()) return LinkSender::Result::Gone;
        const uint32_t sequence = message->usbParam2;  // a packed field: copied, not bound
        taken_[connectionId].push_back(sequence);
        message.reset();
        changed_.notify_all();
        return LinkSender::Result::Taken;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint16_t, bool> room_, closed_;
    std::map<uint16_t, std::vector<uint32_t>> taken_;
};

MessagePtr request(uint32_t sequence, uint32_t dataLen = 64) {
    MessagePtr message = Message::allocate(MSG_CTRL_TRANSFER, dataLen);
    message->usbParam2 = sequence;
    return message;
}

}  // namespace

TEST(LinkHoldsTest, AFullLinkHoldsOnlyItsOwnMessagesInOrderWhileTheOthersGoOn) {
    RoomLink link;
    link.setRoom(1, false);
    link.setRoom(2, true);
    LinkHolds holds(&link);

    ASSERT_TRUE(holds.send(1, request(1)));
    EXPECT_TRUE(link.taken(1).empty()) << "a full link takes nothing: the message waits in its hold or its sender's hand";
    ASSERT_TRUE(holds.send(2, request(100)));
    EXPECT_EQ(link.taken(2), std::vector<uint32_t>{100}) << "a link with room takes its message on the spot";
    ASSERT_TRUE(holds.send(1, request(2)));

    link.setRoom(1, true);
    ASSERT_TRUE(holds.send(1, request(3)));  // behind the held ones, though the link has room now
    ASSERT_TRUE(link.waitTaken(1, 3));
    ASSERT_TRUE(holds.send(1, request(4)));
    ASSERT_TRUE(link.waitTaken(1, 4));
    EXPECT_EQ(link.taken(1), (std::vector<uint32_t>{1, 2, 3, 4}));

    MessagePtr unknown = request(7);
    EXPECT_FALSE(holds.send(3, std::move(unknown))) << "no such connection: the caller keeps the message";
    EXPECT_TRUE(unknown);

    // A stop frees what waits for a full link and ends its sender, which waits for room only in slices.
    link.setRoom(1, false);
    ASSERT_TRUE(holds.send(1, request(5)));
    ASSERT_TRUE(holds.send(1, request(6)));
    holds.stop();
    EXPECT_EQ(link.taken(1).size(), 4u);
    ASSERT_TRUE(holds.send(2, request(101)));  // a link with room is still served after the stop
    EXPECT_EQ(link.taken(2), (std::vector<uint32_t>{100, 101}));
}

TEST(LinkHoldsTest, AFullHoldMakesItsSenderWaitUntilTheLinkClosesAndFreesWhatWasHeld) {
    RoomLink link;
    link.setRoom(1, false);
    LinkHolds holds(&link);
    const uint32_t quarter = uint32_t(LinkHolds::holdByteLimit / 4);
    // The sender holds the first in hand, waiting for room in the link; four more fill the hold.
    for (uint32_t k = 0; k < 5; ++k) ASSERT_TRUE(holds.send(1, request(k, quarter)));
    EXPECT_GE(holds.heldBytes(1), LinkHolds::holdByteLimit);

    std::atomic<bool> returned{false};
    std::thread sender([&] {
        holds.send(1, request(5, quarter));
        returned = true;
    });
    // Once it waits for room in the hold it cannot return before room comes or the link closes.
    EXPECT_TRUE(testsupport::waitFor([&] { return holds.sendsWaiting(1) == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(returned.load()) << "the hold is full: its sender waits";

    link.close(1);
    holds.release(1);
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(holds.heldBytes(1), 0u);
    EXPECT_TRUE(link.taken(1).empty()) << "nothing reached the closed link";
    // Later messages for the connection are offered to the link again, not held.
    MessagePtr late = request(9);
    EXPECT_FALSE(holds.send(1, std::move(late)));
    EXPECT_TRUE(late);  // still the caller's
}

// An offer never waits: at the hold's bound the caller keeps the message and is told once room has come
// back; offered again then, it goes behind the held ones, and the link gets every message in order.
TEST(LinkHoldsTest, AFullHoldRefusesAnOfferAndTellsWhenRoomHasComeBack) {
    RoomLink link;
    link.setRoom(1, false);
    LinkHolds holds(&link);
    std::mutex noticeMutex;
    std::condition_variable noticed;
    int notices = 0;
    holds.setRoomNotice([&] {
        std::lock_guard<std::mutex> lock(noticeMutex);
        ++notices;
        noticed.notify_all();
    });
    const uint32_t quarter = uint32_t(LinkHolds::holdByteLimit / 4);
    uint32_t sequence = 0;
    MessagePtr refused;
    while (!refused) {
        MessagePtr message = request(sequence, quarter);
        const LinkHolds::Offer offered = holds.offer(1, std::move(message));
        ASSERT_NE(offered, LinkHolds::Offer::NoConnection);
        if (offered == LinkHolds::Offer::Full) refused = std::move(message);  // not taken: still whole
        else ++sequence;
        ASSERT_LT(sequence, 10u) << "the hold never filled";
    }
    {
        std::lock_guard<std::mutex> lock(noticeMutex);
        EXPECT_EQ(notices, 0) << "no room yet";
    }
    link.setRoom(1, true);
    {
        std::unique_lock<std::mutex> lock(noticeMutex);
        ASSERT_TRUE(noticed.wait_for(lock, std::chrono::seconds(20), [&] { return notices > 0; }));
    }
    ASSERT_EQ(holds.offer(1, std::move(refused)), LinkHolds::Offer::Taken);
    ASSERT_TRUE(link.waitTaken(1, sequence + 1));
    std::vector<uint32_t> expected(sequence + 1);
    for (uint32_t k = 0; k <= sequence; ++k) expected[k] = k;
    EXPECT_EQ(link.taken(1), expected);
}
