// The program's timer thread: each action runs on it, in the order the timers come due (those made before
// the start wait for it); a timer with a period runs until its action says no more, an idle one when armed;
// a dropped timer never runs again, and the drop waits for the end of a run under way unless the action drops
// its own timer; a stop leaves every timer unrun, and a timer may outlive its service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/TimerService.h"
#include "support/ActionMarks.h"
#include "support/ChildProcess.h"
#include "support/HeldRun.h"

using namespace std::chrono_literals;
using Timer = TimerService::Timer;
using testsupport::ActionMarks;
using testsupport::HeldRun;

TEST(TimerService, ActionsRunOnTheTimerThreadInTheOrderTheyComeDue) {
    TimerService service;
    ActionMarks marks;
    std::string name;
    const Timer c = service.once(60ms, [&] { marks.add('c'); });
    const Timer a = service.once(0ms, [&] {
        name = ActionMarks::threadName();
        marks.add('a');
    });
    Timer b = service.idle([&] { marks.add('b'); });
    b.arm(30ms);
    ASSERT_TRUE(service.start()) << "the timers made before wait for the thread";
    EXPECT_EQ(marks.waitFor(3), "abc");
    EXPECT_EQ(name, "timers");
    EXPECT_EQ(service.count(), 3u) << "a timer that ran out stays its holder's until dropped";
}

// The repeating timer arms an idle one from its action at each run: due at once, the idle one runs before the
// period's next run.
TEST(TimerService, APeriodRunsUntilItsActionSaysNoMoreAndAnArmBringsAnIdleTimerBack) {
    TimerService service;
    ASSERT_TRUE(service.start());
    ActionMarks marks;
    Timer idle = service.idle([&] { marks.add('i'); });
    int runs = 0;  // the timer thread's
    const Timer repeating = service.every(1ms, [&] {
        marks.add('r');
        idle.arm(0ms);
        return ++runs < 3;
    });
    ASSERT_EQ(marks.waitFor(6), "ririri");
    const Timer marker = service.once(20ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(7), "riririm") << "no fourth run came before the marker";
}

// The dropped timers were due before the marker: had one run, it would have run first.
TEST(TimerService, ADroppedTimerNeverRuns) {
    TimerService service;
    ASSERT_TRUE(service.start());
    ActionMarks marks;
    Timer once = service.once(40ms, [&] { marks.add('x'); });
    Timer repeating = service.every(20ms, [&] {
        marks.add('r');
        return true;
    });
    Timer replaced = service.once(30ms, [&] { marks.add('y'); });
    once.cancel();
    EXPECT_FALSE(once);
    { const Timer gone = std::move(repeating); }
    replaced = service.once(60ms, [&] { marks.add('z'); });  // the assignment ends the timer held before
    const Timer marker = service.once(80ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(2), "zm");
    EXPECT_EQ(service.count(), 2u);
}

// The drop, from another thread, has taken the timer off while its action runs: it returns only once the run
// has ended, so what the action uses may go as soon as it returns.
TEST(TimerService, ADropWaitsForTheEndOfTheRunUnderWay) {
    TimerService service;
    ASSERT_TRUE(service.start());
    HeldRun held;
    auto timer = std::make_unique<Timer>(service.every(0ms, [&] {
        held.hold();
        return true;
    }));
    EXPECT_TRUE(testsupport::dropWaitsForTheRun(held, [&] { timer.reset(); }, [&] { return service.count() == 0; }));
    EXPECT_EQ(service.count(), 0u) << "dropped during its run: not run again";
}

// An action that drops its own timer goes on to its end (the drop does not wait for itself), and the timer
// does not come again.
TEST(TimerService, AnActionMayDropItsOwnTimer) {
    TimerService service;
    ActionMarks marks;
    Timer own;
    own = service.every(0ms, [&] {
        own.cancel();
        marks.add('s');
        return true;
    });
    ASSERT_TRUE(service.start());  // started once `own` holds the timer
    const Timer marker = service.once(50ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(2), "sm");
    EXPECT_EQ(service.count(), 1u) << "only the marker's";
}

TEST(TimerService, AStopLeavesEveryTimerUnrunAndATimerMayOutliveItsService) {
    auto service = std::make_unique<TimerService>();
    ASSERT_TRUE(service->start());
    std::atomic<bool> ran{false};
    Timer waiting = service->once(1h, [&] { ran = true; });
    EXPECT_TRUE(waiting);
    service->stop();
    EXPECT_EQ(service->count(), 0u);
    waiting.arm(0ms);  // harmless after the stop
    EXPECT_FALSE(service->once(0ms, [&] { ran = true; })) << "no timer is made after the stop";
    EXPECT_FALSE(service->start()) << "a stopped service stays stopped";
    service->stop();  // and again
    Timer outliving = service->idle([&] { ran = true; });
    service.reset();
    outliving.arm(0ms);
    waiting.cancel();  // the service is gone: nothing to do
    EXPECT_FALSE(ran.load());
}
