// A link's timer handle: it holds one timer at a time (arming it again while it waits does nothing), a run
// that ended frees it for the next arm (also from inside its own action), a stopped or destroyed handle's
// action never runs, and once stopped it never arms again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "link/LinkTimer.h"
#include "support/ActionMarks.h"
#include "support/ChildProcess.h"

using namespace std::chrono_literals;

using Marks = testsupport::ActionMarks;

namespace {

// The links' timer thread, started, and the marks the actions leave.
class LinkTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(timers.start()); }

    LinkTimers timers;
    Marks marks;
};

}  // namespace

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
}

TEST_F(LinkTimerTest, ARepeatingTimerIsFreeOnceItsActionSaysNoMore) {
    std::atomic<int> runs{0};
    LinkTimer timer(timers);
    ASSERT_TRUE(timer.every(1ms, [&] { return ++runs < 3; }));
    EXPECT_FALSE(timer.every(1ms, [] { return false; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return !timer.armed(); }, 10s));
    EXPECT_EQ(runs.load(), 3);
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
    timers.once(60ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(1), "m");
    EXPECT_EQ(timers.count(), 0u);
}
