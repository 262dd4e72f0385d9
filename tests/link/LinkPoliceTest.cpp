// The link's police with exact calls, where the handler's tests can only watch from outside: what the
// data-path loop may do with its item while the link is paused and when the peer hears there is room, the
// stop ending a pause that would last for months, and the close of a link whose events the main thread
// cannot take (at once here: the lane has no patience).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "foundation/GetTimeInUseAckPayload.h"
#include "link/LinkPolice.h"
#include "link/ProtocolTestDoubles.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {

// A budget that one drop of a MiB puts in debt for about two weeks.
constexpr DropBudget::Limits tightDrops{1024, 1, 0};
constexpr size_t spentBytes = 1024 * 1024;

struct AdmitCase {
    const char* name;
    bool spent;                        // the drop budget is spent first
    size_t queued;                     // bytes waiting in the link's queue
    LinkPolice::Admission admission;   // what the loop may do with its item
    bool queueLooked;                  // the police asked what waits
    int roomNotices;                   // the peer heard of room after two batches of the receive thread
};

void PrintTo(const AdmitCase& c, std::ostream* os) { *os << c.name; }

const AdmitCase admitCases[] = {
    {"AnOpenLinkTakesWithoutALookAtItsQueue", false, 4 * 1024 * 1024, LinkPolice::Admission::Open, false, 0},
    {"APausedLinkTakesIntoItsQueueWhileLittleWaits", true, LinkPolice::pausedQueueBytes - 1,
     LinkPolice::Admission::Paused, true, 0},
    {"APausedLinkRefusesOncePausedQueueBytesWaitAndOwesRoomOnce", true, LinkPolice::pausedQueueBytes,
     LinkPolice::Admission::Refused, true, 1},
};

class LinkPoliceAdmission : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(LinkPoliceAdmission, FollowsTheDropBudget) {
    const AdmitCase& c = GetParam();
    FakePeer peer;
    LogCapture log;
    LinkPolice police(&peer, tightDrops);
    if (c.spent) police.charge(spentBytes);
    EXPECT_EQ(police.paused(), c.spent);
    bool looked = false;
    EXPECT_EQ(police.admit([&] {
        looked = true;
        return c.queued;
    }),
              c.admission);
    EXPECT_EQ(looked, c.queueLooked);
    police.payRoomOwed();
    police.payRoomOwed();
    EXPECT_EQ(peer.roomNotices(), c.roomNotices);
}

INSTANTIATE_TEST_SUITE_P(LoopOffers, LinkPoliceAdmission, ::testing::ValuesIn(admitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The stop ends a wait for the drop budget under way and every later one, though the budget stays spent; the
// link's first pause is said once.
TEST(LinkPolice, TheStopEndsThePauseNowAndLater) {
    FakePeer peer;
    LogCapture log;
    LinkPolice police(&peer, tightDrops);
    police.charge(spentBytes);
    police.charge(spentBytes);
    ASSERT_TRUE(police.paused());
    std::future<void> waiting = std::async(std::launch::async, [&] { police.waitOutDrops(); });
    police.liftPause();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop did not end the wait";
    police.waitOutDrops();  // at once
    EXPECT_TRUE(police.paused()) << "the stop ends the wait, not the debt";
    EXPECT_EQ(log.count("(ProtocolHandler) connection 7: the server sends much that is thrown away; its link is read "
                        "more slowly"),
              1);
}

// A post the lane refuses closes the link once, with one line; what was posted before still reaches the
// main thread when the police goes.
TEST(LinkPolice, APostTheLaneRefusesClosesTheLinkOnce) {
    FakePeer peer;
    LogCapture log;
    ProtocolBusRecorder events;
    events.listen<EVT_GET_TIME_IN_USE_ACK>();
    {
        LinkPolice police(&peer, DropBudget::serverLink, EventLane::Limits{1, 32, 1000us, 0ms});
        for (uint32_t address = 1; address <= 3; ++address)
            police.post<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(address, 7, 60));
        EXPECT_EQ(peer.closeRequests(), 1);
        EXPECT_EQ(log.count("(ProtocolHandler) connection 7: the server sends more than the program can take in; "
                            "the connection is closed"),
                  1);
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return events.count(EVT_GET_TIME_IN_USE_ACK) == 1; }));
    EXPECT_EQ(events.of(EVT_GET_TIME_IN_USE_ACK)[0]->GetPayload<GetTimeInUseAckPayload>().address, 1u);
}

// Once the handler stops, posts are refused without a close or a line: the link is going anyway.
TEST(LinkPolice, PostsAfterTheStopAreRefusedQuietly) {
    FakePeer peer;
    LogCapture log;
    LinkPolice police(&peer, DropBudget::serverLink, EventLane::Limits{1, 32, 1000us, 0ms});
    police.stopPosting();
    police.post<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(1, 7, 60));
    EXPECT_EQ(peer.closeRequests(), 0);
    EXPECT_EQ(log.count("the server sends more than the program can take in"), 0);
}
