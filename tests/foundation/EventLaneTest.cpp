// One link's events to the main thread: in order, a few a turn in turn with everything else, bounded, a
// device's record taking the place of its waiting record of the same kind, and handed to the application's
// queue at the close.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BindAckEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/EventLane.h"
#include "foundation/MainThreadQueue.h"
#include "foundation/PostPatience.h"
#include "support/ChildProcess.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
// What the main thread was handed, in order: "<address>:<nickname>" for a device record, "bind <address>"
// for a bind answer.
struct Delivered : wxEvtHandler {
    Delivered() {
        testsupport::ensureApp();
        testsupport::pumpPending();
        subscriptions.add<EVT_DEVICE_STATE_CHANGE>(this, &Delivered::onRecord);
        subscriptions.add<EVT_BIND_ACK>(this, &Delivered::onBind);
    }
    void onRecord(wxThreadEvent& event) {
        event.Skip();
        const DeviceEvent record = *Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event);
        seen.push_back(std::to_string(record.address) + ":" + std::string(record.nickname.utf8_str()));
        if (onEach) onEach();
    }
    void onBind(wxThreadEvent& event) {
        event.Skip();
        seen.push_back("bind " + std::to_string(Bus::payloadOf<EVT_BIND_ACK>(event)->address));
        if (onEach) onEach();
    }
    std::vector<std::string> seen;
    std::function<void()> onEach;
    Bus::Subscriptions subscriptions;
};

DeviceEvent record(uint32_t address, uint8_t state, const char* nickname) {
    DeviceEvent device;
    device.connectionId = 3;
    device.address = address;
    device.state = state;
    device.nickname = nickname;
    return device;
}

// One post of a case: a device record (address, state as its kind, nickname) or, with address 0, a bind
// answer for device 99.
struct Post {
    uint32_t address;
    uint8_t state;
    const char* nickname;
};

// True when the post took the place of a waiting record.
bool post(EventLane& lane, const Post& p) {
    if (p.address == 0) return !lane.post<EVT_BIND_ACK>(BindAckEvent(99, 3, 0));
    return lane.postLatest<EVT_DEVICE_STATE_CHANGE>(record(p.address, p.state, p.nickname), {p.address, p.state}) ==
           EventLane::Posted::Replaced;
}

struct ReplaceCase {
    const char* name;
    std::vector<Post> posts;
    std::vector<std::string> delivered;
};
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class EventLaneReplace : public ::testing::TestWithParam<ReplaceCase> {};
}  // namespace

// A device's record takes the place of its waiting one only when both are of the same kind and no other event
// came between; the delivered order is the posted order, with the replaced record at its first place.
TEST_P(EventLaneReplace, ARecordTakesThePlaceOfItsWaitingOneOfTheSameKind) {
    Delivered delivered;
    std::shared_ptr<EventLane> lane = EventLane::create();
    size_t replaced = 0;
    for (const Post& p : GetParam().posts) replaced += post(*lane, p);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return lane->waiting() == 0; }));
    testsupport::pumpPending();
    EXPECT_EQ(delivered.seen, GetParam().delivered);
    EXPECT_EQ(replaced, GetParam().posts.size() - GetParam().delivered.size()) << "each post that replaced says so";
}

INSTANTIATE_TEST_SUITE_P(
    EventLane, EventLaneReplace,
    ::testing::Values(
        ReplaceCase{"TheLatestOfOneStateIsDeliveredOnce", {{5, 1, "a"}, {5, 1, "b"}, {5, 1, "c"}}, {"5:c"}},
        ReplaceCase{"EveryChangeOfStateIsKept", {{5, 1, "a"}, {5, 3, "b"}, {5, 1, "c"}, {5, 1, "d"}},
                    {"5:a", "5:b", "5:d"}},
        ReplaceCase{"OtherDevicesBetweenDoNotMatter", {{5, 1, "a"}, {6, 1, "x"}, {5, 1, "b"}}, {"5:b", "6:x"}},
        ReplaceCase{"AnotherEventBetweenKeepsBoth", {{5, 1, "a"}, {0, 0, ""}, {5, 1, "b"}, {5, 1, "c"}},
                    {"5:a", "bind 99", "5:c"}},
        ReplaceCase{"AGoneDeviceIsAStateOfItsOwn", {{5, 1, "a"}, {5, 0, "gone"}, {5, 0, "gone again"}, {5, 1, "b"}},
                    {"5:a", "5:gone again", "5:b"}}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// Two flooding lanes and a call queued behind them: the main thread takes a turn of each (a few events), then
// the call, then the next turns; the lanes take turns.
TEST(EventLane, TurnsOfAFewEventsLetEverythingElseThrough) {
    Delivered delivered;
    const EventLane::Limits limits{1024, 4, std::chrono::microseconds(1000000), 2s};
    std::shared_ptr<EventLane> first = EventLane::create(limits), second = EventLane::create(limits);
    for (uint32_t i = 0; i < 20; ++i) {
        first->post<EVT_BIND_ACK>(BindAckEvent(100 + i, 3, 0));
        second->post<EVT_BIND_ACK>(BindAckEvent(200 + i, 3, 0));
    }
    MainThreadQueue calls;
    size_t deliveredBeforeTheCall = 0;
    calls.post([&] { deliveredBeforeTheCall = delivered.seen.size(); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return first->waiting() + second->waiting() == 0; }));
    testsupport::pumpPending();
    EXPECT_EQ(deliveredBeforeTheCall, 8u) << "one turn of each lane, then the call";
    ASSERT_EQ(delivered.seen.size(), 40u);
    for (size_t i = 0; i < 40; ++i) {
        const size_t turn = i / 4, inTurn = i % 4;
        const uint32_t expected = (turn % 2 == 0 ? 100 : 200) + uint32_t(turn / 2 * 4 + inTurn);
        EXPECT_EQ(delivered.seen[i], "bind " + std::to_string(expected)) << i;
    }
}

// A receiver that runs a nested event loop (a modal box) still gets the lane's later events, in order.
TEST(EventLane, ANestedEventLoopGetsTheLaterEventsInOrder) {
    Delivered delivered;
    std::shared_ptr<EventLane> lane = EventLane::create();
    bool nested = false;
    delivered.onEach = [&] {
        if (nested) return;
        nested = true;
        testsupport::pumpUntil([&] { return lane->waiting() == 0; });
        delivered.seen.push_back("nested loop ended");
    };
    for (uint32_t i = 1; i <= 5; ++i) lane->post<EVT_BIND_ACK>(BindAckEvent(i, 3, 0));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return delivered.seen.size() == 6; }));
    EXPECT_EQ(delivered.seen,
              (std::vector<std::string>{"bind 1", "bind 2", "bind 3", "bind 4", "bind 5", "nested loop ended"}));
}

// At most `waiting` events wait: a post beyond them waits for a turn to make room, and is refused when none
// comes within the patience or the lane stops; a record that takes a waiting one's place needs no room.
TEST(EventLane, APostWaitsForRoomAndIsRefusedWhenNoneComesOrTheLaneStops) {
    Delivered delivered;
    std::shared_ptr<EventLane> lane = EventLane::create({3, 32, std::chrono::microseconds(1000), 300ms});
    EXPECT_EQ(lane->postLatest<EVT_DEVICE_STATE_CHANGE>(record(5, 1, "a"), {5, 1}), EventLane::Posted::Queued);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(lane->post<EVT_BIND_ACK>(BindAckEvent(i, 3, 0)));
    EXPECT_EQ(lane->waiting(), 3u);
    EXPECT_FALSE(lane->post<EVT_BIND_ACK>(BindAckEvent(9, 3, 0))) << "no room came (nothing runs the turns)";
    EXPECT_EQ(lane->postLatest<EVT_DEVICE_STATE_CHANGE>(record(5, 1, "b"), {5, 1}), EventLane::Posted::Refused)
        << "events came after the waiting record: it keeps its place, and the new one needs room";
    testsupport::pumpPending();
    EXPECT_EQ(delivered.seen, (std::vector<std::string>{"5:a", "bind 0", "bind 1"}));

    // A poster on another thread is held back until the main thread has taken the events, not refused.
    std::shared_ptr<EventLane> patient = EventLane::create({2, 32, std::chrono::microseconds(1000), 20s});
    std::atomic<int> posted{0};
    std::thread poster([&] {
        for (uint32_t i = 0; i < 50; ++i)
            if (patient->post<EVT_BIND_ACK>(BindAckEvent(i, 3, 0))) ++posted;
    });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return posted == 50 && patient->waiting() == 0; }, 20s));
    poster.join();
    testsupport::pumpPending();
    EXPECT_EQ(delivered.seen.size(), 53u);

    for (uint32_t i = 0; i < 2; ++i) patient->post<EVT_BIND_ACK>(BindAckEvent(i, 3, 0));
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        patient->stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(patient->post<EVT_BIND_ACK>(BindAckEvent(5, 3, 0)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "stop() ends the wait";
    stopper.join();
    testsupport::pumpPending();
    EXPECT_EQ(delivered.seen.size(), 55u) << "what waited at the stop is still delivered";
}

// Between two turns at most as many records take a waiting one's place as a turn delivers: one more waits for
// the next turn, so a poster whose records replace each other is held to the main thread's pace all the same.
TEST(EventLane, RecordsReplaceAtMostATurnsWorthBetweenTurns) {
    Delivered delivered;
    std::shared_ptr<EventLane> lane = EventLane::create({1024, 2, std::chrono::microseconds(1000), 300ms});
    const auto postA = [&](const char* nickname) {
        return lane->postLatest<EVT_DEVICE_STATE_CHANGE>(record(5, 1, nickname), {5, 1});
    };
    EXPECT_EQ(postA("a"), EventLane::Posted::Queued);
    EXPECT_EQ(postA("b"), EventLane::Posted::Replaced);
    EXPECT_EQ(postA("c"), EventLane::Posted::Replaced);
    EXPECT_EQ(postA("d"), EventLane::Posted::Refused) << "no turn came (nothing runs them here)";
    std::atomic<bool> posted{false};
    EventLane::Posted outcome = EventLane::Posted::Refused;
    std::thread poster([&] {
        outcome = lane->postLatest<EVT_DEVICE_STATE_CHANGE>(record(5, 1, "e"), {5, 1});
        posted = true;
    });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return posted.load(); }));
    poster.join();
    testsupport::pumpPending();
    EXPECT_EQ(outcome, EventLane::Posted::Queued) << "the turn took the waiting record: the next one waits anew";
    EXPECT_EQ(delivered.seen, (std::vector<std::string>{"5:c", "5:e"}));
}

// The close hands what still waits to the application's queue, so it comes before anything posted after the
// close (a connection's closed state); later posts are refused.
TEST(EventLane, TheCloseHandsTheRestOnAheadOfWhatComesLater) {
    Delivered delivered;
    std::shared_ptr<EventLane> lane = EventLane::create();
    for (uint32_t i = 1; i <= 3; ++i) lane->postLatest<EVT_DEVICE_STATE_CHANGE>(record(i, 1, "r"), {i, 1});
    lane->close();
    EXPECT_FALSE(lane->post<EVT_BIND_ACK>(BindAckEvent(7, 3, 0)));
    Bus::post<EVT_BIND_ACK>(BindAckEvent(8, 3, 0));
    lane.reset();  // the owner lets it go: its queued turn finds nothing
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_EQ(delivered.seen, (std::vector<std::string>{"1:r", "2:r", "3:r", "bind 8"}));
}

// A post's patience counts the time its thread was awake to wait: a slice that ended late counts its own
// length only, and the last slice is followed by a look at the lane.
namespace {
struct PatienceCase {
    const char* name;
    std::vector<std::pair<int, int>> slices;  // (due, took) in ms, as the poster saw them
    bool left;
};
void PrintTo(const PatienceCase& c, std::ostream* out) { *out << c.name; }
class Patience : public ::testing::TestWithParam<PatienceCase> {};
}  // namespace

TEST_P(Patience, CountsTheTimeThePosterWasAwakeToWait) {
    PostPatience patience(std::chrono::milliseconds(800));
    EXPECT_EQ(patience.nextSlice(), std::chrono::milliseconds(100)) << "an eighth of the patience";
    for (const auto& slice : GetParam().slices)
        patience.waited(std::chrono::milliseconds(slice.first), std::chrono::milliseconds(slice.second));
    EXPECT_EQ(patience.left(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Slices, Patience,
    ::testing::Values(PatienceCase{"NothingWaitedYet", {}, true},
                      PatienceCase{"SevenSlicesLeaveOne", std::vector<std::pair<int, int>>(7, {100, 100}), true},
                      PatienceCase{"EightSlicesSpendIt", std::vector<std::pair<int, int>>(8, {100, 100}), false},
                      PatienceCase{"WokenEarlyCountsWhatItTook", std::vector<std::pair<int, int>>(8, {100, 50}), true},
                      PatienceCase{"AFrozenSliceCountsItsLengthOnly", {{100, 5000}}, true},
                      PatienceCase{"FrozenOrNotTheSlicesSpendIt",
                                   {{100, 5000}, {100, 100}, {100, 100}, {100, 100}, {100, 100}, {100, 100},
                                    {100, 100}, {100, 100}},
                                   false}),
    [](const ::testing::TestParamInfo<PatienceCase>& info) { return std::string(info.param.name); });

namespace {
// True once thread `tid` of this process sleeps (its state in /proc is 'S'), within a generous time.
bool sleepsSoon(long tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return testsupport::waitFor(
        [&] {
            std::ifstream stat(path);
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
        },
        20s);
}
}  // namespace

// A client frozen longer than a post's patience (here stopped by a helper process for three times its
// patience) does not refuse the post on waking: the main thread, which was frozen too, gets its time to
// make room, and the post is queued.
TEST(EventLane, APostOfAClientFrozenPastItsPatienceIsNotRefusedOnWaking) {
    Delivered delivered;
    std::shared_ptr<EventLane> lane = EventLane::create({1, 32, std::chrono::microseconds(1000), 1000ms});
    ASSERT_TRUE(lane->post<EVT_BIND_ACK>(BindAckEvent(1, 3, 0)));
    std::atomic<long> posterTid{0};
    std::atomic<bool> posted{false};
    EventLane::Posted outcome = EventLane::Posted::Refused;
    std::thread poster([&] {
        posterTid = long(syscall(SYS_gettid));
        outcome = lane->postLatest<EVT_DEVICE_STATE_CHANGE>(record(5, 1, "a"), {5, 1});
        posted = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return posterTid.load() != 0; }, 20s));
    ASSERT_TRUE(sleepsSoon(posterTid.load())) << "the poster waits for room";
    const pid_t self = getpid();
    const pid_t freezer = fork();
    ASSERT_GE(freezer, 0);
    if (freezer == 0) {
        kill(self, SIGSTOP);
        usleep(3000 * 1000);
        kill(self, SIGCONT);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(freezer, &status, 0), freezer);  // returns once this process runs again
    ASSERT_TRUE(testsupport::pumpUntil([&] { return posted.load(); }, 20s));
    poster.join();
    EXPECT_EQ(outcome, EventLane::Posted::Queued);
    testsupport::pumpPending();
    EXPECT_EQ(delivered.seen, (std::vector<std::string>{"bind 1", "5:a"}));
}
