// A link's timer handle, an entry of a timer service: its action runs on the service's thread, in the order
// the timers come due (those armed before the start wait for it); it holds one timer at a time (arming it
// again while it waits does nothing), a run that ended frees it for the next arm (also from inside its own
// action) and leaves nothing held in the service; a stopped or destroyed handle's action never runs, a stop
// waits for the end of the run it stops unless that run stops its own timer, and once stopped it never arms
// again; a stopped service runs nothing and refuses every arm.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "link/LinkTimer.h"
#include "support/ActionMarks.h"
#include "support/ChildProcess.h"
#include "support/HeldRun.h"

using namespace std::chrono_literals;

using Marks = testsupport::ActionMarks;

namespace {

// A timer service, started, and the marks the actions leave.
class LinkTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(timers.start()); }

    TimerService timers;
    Marks marks;
};

// How a test arms a handle with an action: once, or as a period that goes on.
struct ArmCase {
    const char* name;
    bool (*arm)(LinkTimer& timer, std::function<void()> action);
};

void PrintTo(const ArmCase& c, std::ostream* os) { *os << c.name; }

const ArmCase kOnce{"Once", [](LinkTimer& timer, std::function<void()> action) {
                        return timer.once(0ms, std::move(action));
                    }};
const ArmCase kEvery{"Every", [](LinkTimer& timer, std::function<void()> action) {
                         return timer.every(0ms, [action = std::move(action)] {
                             action();
                             return true;
                         });
                     }};

class LinkTimerArm : public LinkTimerTest, public ::testing::WithParamInterface<ArmCase> {};

}  // namespace

TEST(LinkTimer, ActionsRunOnTheTimerThreadInTheOrderTheyComeDue) {
    TimerService timers;
    Marks marks;
    std::string threadName;
    LinkTimer c(timers), a(timers), b(timers);
    ASSERT_TRUE(c.once(60ms, [&] { marks.add('c'); }));
    ASSERT_TRUE(a.once(0ms, [&] {
        threadName = Marks::threadName();
        marks.add('a');
    }));
    ASSERT_TRUE(b.once(30ms, [&] { marks.add('b'); }));
    ASSERT_TRUE(timers.start()) << "the timers armed before wait for the thread";
    EXPECT_EQ(marks.waitFor(3), "abc");
    EXPECT_EQ(threadName, "timers");  // its timer service's thread
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s)) << "a timer that ran once is gone";
}

TEST_F(LinkTimerTest, HoldsOneTimerAtATimeAndIsFreeAgainOnceItRan) {
    LinkTimer timer(timers);
    ASSERT_TRUE(timer.once(20ms, [&] { marks.add('a'); }));
    EXPECT_TRUE(timer.armed());
    EXPECT_FALSE(timer.once(0ms, [&] { marks.add('x'); })) << "armed already: the second action is dropped";
    EXPECT_EQ(marks.waitFor(1), "a");
    ASSERT_TRUE(testsupport::waitFor([&] { return !timer.armed(); }, 10s));
    ASSERT_TRUE(timer.once(0ms, [&] { marks.add('b'); }));
    EXPECT_EQ(marks.waitFor(2), "ab");
}

TEST_F(LinkTimerTest, AnActionMayArmItsOwnTimerAgain) {
    std::atomic<int> runs{0};
    std::function<void()> action;
    LinkTimer timer(timers);  // goes first, ending a run under way
    action = [&] {
        marks.add('r');
        if (++runs < 3) timer.once(1ms, action);
    };
    ASSERT_TRUE(timer.once(1ms, action));
    EXPECT_EQ(marks.waitFor(3), "rrr");
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s)) << "each run left its timer";
}

TEST_F(LinkTimerTest, ARepeatingTimerIsFreeOnceItsActionSaysNoMore) {
    std::atomic<int> runs{0};
    LinkTimer timer(timers);
    ASSERT_TRUE(timer.every(1ms, [&] { return ++runs < 3; }));
    EXPECT_FALSE(timer.every(1ms, [] { return false; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return !timer.armed(); }, 10s));
    EXPECT_EQ(runs.load(), 3);
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s)) << "the timer that ran out is gone";
}

// The dropped timers were due before the marker: had one run, it would have come first.
TEST_F(LinkTimerTest, AStoppedOrDestroyedTimerNeverRunsAndAStoppedOneNeverArmsAgain) {
    {
        LinkTimer destroyed(timers);
        ASSERT_TRUE(destroyed.once(30ms, [&] { marks.add('d'); }));
    }
    LinkTimer stopped(timers);
    ASSERT_TRUE(stopped.every(20ms, [&] {
        marks.add('s');
        return true;
    }));
    stopped.stop();
    EXPECT_FALSE(stopped.armed());
    EXPECT_FALSE(stopped.once(0ms, [&] { marks.add('x'); })) << "a stopped timer refuses every later arm";
    stopped.stop();  // harmless again
    TimerService::Timer marker = timers.once(60ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(1), "m");
    marker.cancel();
    EXPECT_EQ(timers.count(), 0u);
}

// The stop has taken the timer off (the service holds none) while the action still runs: it waits for the
// action's end, so what the action uses may go as soon as the stop returns.
TEST_P(LinkTimerArm, AStopWaitsForTheEndOfTheRunItStops) {
    testsupport::HeldRun held;
    LinkTimer timer(timers);
    ASSERT_TRUE(GetParam().arm(timer, [&] {
        if (!held.ended()) held.hold();
    }));
    EXPECT_TRUE(testsupport::dropWaitsForTheRun(held, [&] { timer.stop(); }, [&] { return timers.count() == 0; }));
    EXPECT_FALSE(timer.armed());
    EXPECT_EQ(timers.count(), 0u) << "stopped while it ran: not run again";
}

// An action that stops its own timer goes on to its end, and the timer does not come again.
TEST_P(LinkTimerArm, AnActionMayStopItsOwnTimer) {
    LinkTimer timer(timers);
    ASSERT_TRUE(GetParam().arm(timer, [&] {
        timer.stop();
        marks.add('s');
    }));
    TimerService::Timer marker = timers.once(50ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(2), "sm");
    marker.cancel();
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s));
    EXPECT_FALSE(timer.once(0ms, [&] { marks.add('x'); }));
}

INSTANTIATE_TEST_SUITE_P(Arms, LinkTimerArm, ::testing::Values(kOnce, kEvery),
                         [](const ::testing::TestParamInfo<ArmCase>& info) { return std::string(info.param.name); });

TEST_F(LinkTimerTest, AStoppedServiceDropsWhatWaitsAndRefusesNewArms) {
    std::atomic<bool> ran{false};
    LinkTimer waiting(timers);
    ASSERT_TRUE(waiting.once(1h, [&] { ran = true; }));
    EXPECT_EQ(timers.count(), 1u);
    timers.stop();
    EXPECT_EQ(timers.count(), 0u);
    LinkTimer later(timers);
    EXPECT_FALSE(later.once(0ms, [&] { ran = true; }));
    EXPECT_FALSE(later.every(0ms, [&] { return ran = true; }));
    EXPECT_FALSE(later.armed());
    waiting.stop();  // harmless after the service's stop
    waiting.stop();  // and again
    EXPECT_FALSE(ran.load());
}
