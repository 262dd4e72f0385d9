// Which timer is due and when the next one is: timers come in the order of their due times, those due at the
// same time in the order they were scheduled, none before its time; a cancelled one never comes, a
// rescheduled one comes at its new time only. Each row is a sequence of schedules, cancels and takes at given
// times, with what each take found and the next due time left.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/TimerQueue.h"

using namespace std::chrono_literals;
using Clock = TimerQueue::Clock;

namespace {

const Clock::time_point start = Clock::now();
Clock::time_point at(int ms) { return start + std::chrono::milliseconds(ms); }

struct Step {
    enum Kind { Schedule, Cancel, Take } kind;
    char id;  // Schedule, Cancel
    int ms;   // Schedule: the due time; Take: the time of the take
};
Step schedule(char id, int ms) { return Step{Step::Schedule, id, ms}; }
Step cancel(char id) { return Step{Step::Cancel, id, 0}; }
// Takes every timer due at `ms`; the row's `taken` shows them, then '|'.
Step take(int ms) { return Step{Step::Take, 0, ms}; }

struct QueueCase {
    const char* name;
    std::vector<Step> steps;
    std::string taken;  // what each take found, each take ended by '|'
    int nextDue;        // the due time of the first timer left (ms); -1: none left
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

std::string run(TimerQueue& queue, const QueueCase& c) {
    std::string taken;
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::Schedule:
                queue.schedule(TimerQueue::Id(step.id), at(step.ms));
                break;
            case Step::Cancel:
                queue.cancel(TimerQueue::Id(step.id));
                break;
            case Step::Take:
                while (const auto id = queue.takeDue(at(step.ms))) taken += char(*id);
                taken += '|';
                break;
        }
    }
    return taken;
}

std::vector<QueueCase> queueCases() {
    return {
        {"TimersComeInTheOrderOfTheirDueTimes", {schedule('a', 30), schedule('b', 10), schedule('c', 20), take(100)}, "bca|", -1},
        {"TimersDueAtOneTimeComeInTheOrderScheduled", {schedule('a', 10), schedule('b', 10), schedule('c', 10), take(10)}, "abc|", -1},
        {"ATimerIsDueAtItsTimeAndNotBefore",
         {schedule('a', 10), schedule('b', 20), take(9), take(10), take(19), take(20)},
         "|a||b|",
         -1},
        {"ATimerNotDueYetWaits", {schedule('a', 10), schedule('b', 20), take(15)}, "a|", 20},
        {"ACancelledTimerNeverComes", {schedule('a', 10), schedule('b', 20), cancel('a'), take(30)}, "b|", -1},
        {"ARescheduledTimerComesAtItsNewTimeOnly", {schedule('a', 10), schedule('b', 20), schedule('a', 30), take(25), take(30)}, "b|a|", -1},
        {"ARescheduleEarlierBringsTheTimerForward", {schedule('a', 30), schedule('b', 20), schedule('a', 10), take(15)}, "a|", 20},
        {"ARescheduleToTheSameTimeGoesBehindTheOthersDueThen", {schedule('a', 10), schedule('b', 10), schedule('a', 10), take(10)}, "ba|", -1},
        {"ATakenTimerMayBeScheduledAgain", {schedule('a', 10), take(10), schedule('a', 20), take(15), take(20)}, "a||a|", -1},
        {"CancellingATimerThatDoesNotWaitChangesNothing",
         {cancel('a'), schedule('a', 10), take(10), cancel('a'), schedule('b', 5), take(10)},
         "a|b|",
         -1},
        {"TheNextDueTimeIsTheEarliestLeft", {schedule('a', 40), schedule('b', 20), schedule('c', 30), cancel('b')}, "", 30},
        {"NothingScheduledHasNoNextDueTime", {take(0)}, "|", -1},
    };
}

class TimerOrder : public ::testing::TestWithParam<QueueCase> {};

TEST_P(TimerOrder, FollowsTheDueTimes) {
    TimerQueue queue;
    EXPECT_EQ(run(queue, GetParam()), GetParam().taken);
    const auto next = queue.nextDue();
    if (GetParam().nextDue < 0)
        EXPECT_FALSE(next.has_value());
    else
        EXPECT_EQ(next, at(GetParam().nextDue));
}

INSTANTIATE_TEST_SUITE_P(SchedulesCancelsAndTakes, TimerOrder, ::testing::ValuesIn(queueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A cancel says whether the timer waited; what waits is counted once, however often it was rescheduled.
TEST(TimerQueue, CancelSaysWhetherTheTimerWaitedAndEachTimerCountsOnce) {
    TimerQueue queue;
    queue.schedule(1, at(10));
    queue.schedule(1, at(20));
    queue.schedule(2, at(30));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_TRUE(queue.waiting(1));
    EXPECT_TRUE(queue.cancel(1));
    EXPECT_FALSE(queue.cancel(1)) << "no longer waits";
    EXPECT_FALSE(queue.waiting(1));
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.takeDue(at(100)).has_value());
}
