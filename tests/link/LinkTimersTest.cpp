// The links' timer thread: it runs each action on its own thread, in the order the timers come due; a timer
// that repeats runs until its action says no more; a cancelled timer never runs, and a cancel waits for the
// end of the action it cancels unless that action cancels itself; a stop drops what waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "link/LinkTimers.h"
#include "support/ActionMarks.h"
#include "support/ChildProcess.h"

using namespace std::chrono_literals;

using Marks = testsupport::ActionMarks;

TEST(LinkTimers, ActionsRunOnTheTimerThreadInTheOrderTheyComeDue) {
    LinkTimers timers;
    Marks marks;
    std::string threadName;
    timers.once(60ms, [&] { marks.add('c'); });
    timers.once(0ms, [&] {
        threadName = Marks::threadName();
        marks.add('a');
    });
    timers.once(30ms, [&] { marks.add('b'); });
    ASSERT_TRUE(timers.start()) << "the timers made before wait for the thread";
    EXPECT_EQ(marks.waitFor(3), "abc");
    EXPECT_EQ(threadName, "timers");  // its timer service's thread
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s)) << "a timer that ran once is gone";
}

TEST(LinkTimers, ARepeatingTimerRunsUntilItsActionSaysNoMore) {
    LinkTimers timers;
    ASSERT_TRUE(timers.start());
    std::atomic<int> runs{0};
    timers.every(1ms, [&] { return ++runs < 3; });
    ASSERT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s));
    EXPECT_EQ(runs.load(), 3);
}

// The cancelled timer was due before the marker: had it run, it would have run first.
TEST(LinkTimers, ACancelledTimerNeverRuns) {
    LinkTimers timers;
    ASSERT_TRUE(timers.start());
    Marks marks;
    const LinkTimers::Id cancelled = timers.once(40ms, [&] { marks.add('x'); });
    const LinkTimers::Id repeating = timers.every(20ms, [&] {
        marks.add('r');
        return true;
    });
    timers.cancel(cancelled);
    timers.cancel(repeating);
    timers.cancel(0);
    timers.once(80ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(1), "m");
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s));
}

// The cancel has taken the timer off (its count is 0) while the action still runs: it waits for the action's
// end, so what the action uses may go as soon as the cancel returns.
TEST(LinkTimers, ACancelWaitsForTheEndOfTheActionItCancels) {
    LinkTimers timers;
    ASSERT_TRUE(timers.start());
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, release = false;
    std::atomic<bool> actionEnded{false};
    const LinkTimers::Id id = timers.every(0ms, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        actionEnded = true;
        return true;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running; }));
    }
    std::atomic<bool> cancelReturned{false};
    bool endedBeforeTheCancelReturned = false;
    std::thread canceller([&] {
        timers.cancel(id);
        endedBeforeTheCancelReturned = actionEnded.load();
        cancelReturned = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s));
    EXPECT_FALSE(cancelReturned.load()) << "the action still runs";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    canceller.join();
    EXPECT_TRUE(endedBeforeTheCancelReturned);
    EXPECT_EQ(timers.count(), 0u) << "cancelled while it ran: not run again";
}

// An action that cancels its own timer goes on to its end, and the timer does not come again.
TEST(LinkTimers, AnActionMayCancelItsOwnTimer) {
    LinkTimers timers;
    ASSERT_TRUE(timers.start());
    Marks marks;
    std::atomic<LinkTimers::Id> own{0};
    std::mutex idMutex;
    std::unique_lock<std::mutex> idLock(idMutex);  // the action waits until its id is known
    own = timers.every(0ms, [&] {
        { std::lock_guard<std::mutex> lock(idMutex); }
        timers.cancel(own.load());
        marks.add('s');
        return true;
    });
    idLock.unlock();
    timers.once(50ms, [&] { marks.add('m'); });
    EXPECT_EQ(marks.waitFor(2), "sm");
    EXPECT_TRUE(testsupport::waitFor([&] { return timers.count() == 0; }, 10s));
}

TEST(LinkTimers, AStopDropsWhatWaitsAndRefusesNewTimers) {
    LinkTimers timers;
    ASSERT_TRUE(timers.start());
    std::atomic<bool> ran{false};
    const LinkTimers::Id waiting = timers.once(1h, [&] { ran = true; });
    EXPECT_NE(waiting, 0u);
    EXPECT_EQ(timers.count(), 1u);
    timers.stop();
    EXPECT_EQ(timers.count(), 0u);
    EXPECT_EQ(timers.once(0ms, [&] { ran = true; }), 0u);
    EXPECT_EQ(timers.every(0ms, [&] { return ran = true; }), 0u);
    timers.cancel(waiting);  // harmless after the stop
    timers.stop();           // and again
    EXPECT_FALSE(ran.load());
}
