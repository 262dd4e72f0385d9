// Where a timer goes, with the time passed in: armed timers come in the order of their due times (those due
// together in the order armed), none before its time; a timer that runs once comes once per arm; one with a
// period comes again that period after the end of each run that asks for it; a timer dropped never comes, and
// one dropped during its run is let go when the run ends; an arm during the run stands in place of the
// period. Each row is a sequence of steps at given times, with what they found and the next due time left.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/TimerTable.h"

using Clock = TimerTable::Clock;

namespace {

const Clock::time_point start = Clock::now();
Clock::time_point at(int ms) { return start + std::chrono::milliseconds(ms); }

struct Step {
    enum Kind { Add, Arm, Drop, RunDue, Take, End } kind;
    char id;
    int ms;  // Add: the period; Arm: the due time; RunDue, Take, End: the time then
    bool again = true;
};
// A timer that runs once per arm; one that comes again `ms` after each run that asks for it.
Step once(char id) { return {Step::Add, id, 0}; }
Step every(char id, int ms) { return {Step::Add, id, ms}; }
// Arms `id` for `ms` (an arm refused: 'x').
Step arm(char id, int ms) { return {Step::Arm, id, ms}; }
// Removes `id` ('!' when it runs just then: the caller waits for the run's end).
Step drop(char id) { return {Step::Drop, id, 0}; }
// Runs every timer due at `ms`, each run ending at once and asking to come again; their ids, then '|'.
Step runDue(int ms) { return {Step::RunDue, 0, ms}; }
// Takes the first timer due at `ms` and leaves it running: its id, or '-' when none is due.
Step take(int ms) { return {Step::Take, 0, ms}; }
// The run of `id` ends at `ms`: 'R' (removed), 'I' (idle) or 'A' (armed).
Step end(char id, int ms, bool again = true) { return {Step::End, id, ms, again}; }

struct TableCase {
    const char* name;
    std::vector<Step> steps;
    std::string found;
    int nextDue;  // the first due time left (ms); -1: none armed
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

char letter(TimerTable::After after) {
    switch (after) {
        case TimerTable::After::Removed: return 'R';
        case TimerTable::After::Idle: return 'I';
        case TimerTable::After::Armed: return 'A';
    }
    return '?';
}

std::string run(TimerTable& table, const TableCase& c) {
    std::string found;
    for (const Step& step : c.steps) {
        const TimerTable::Id id = TimerTable::Id(step.id);
        switch (step.kind) {
            case Step::Add:
                table.add(id, std::chrono::milliseconds(step.ms));
                break;
            case Step::Arm:
                if (!table.arm(id, at(step.ms))) found += 'x';
                break;
            case Step::Drop:
                if (table.remove(id)) found += '!';
                break;
            case Step::RunDue:
                while (const auto due = table.takeDue(at(step.ms))) {
                    found += char(*due);
                    table.ran(*due, true, at(step.ms));
                }
                found += '|';
                break;
            case Step::Take: {
                const auto due = table.takeDue(at(step.ms));
                found += due ? char(*due) : '-';
                break;
            }
            case Step::End:
                found += letter(table.ran(id, step.again, at(step.ms)));
                break;
        }
    }
    return found;
}

std::vector<TableCase> tableCases() {
    return {
        {"TimersComeInTheOrderOfTheirDueTimes",
         {once('a'), once('b'), once('c'), arm('a', 30), arm('b', 10), arm('c', 20), runDue(100)}, "bca|", -1},
        {"TimersDueTogetherComeInTheOrderArmed",
         {once('a'), once('b'), once('c'), arm('c', 10), arm('a', 10), arm('b', 10), runDue(10)}, "cab|", -1},
        {"ATimerComesAtItsTimeAndNotBefore", {once('a'), arm('a', 10), runDue(9), runDue(10)}, "|a|", -1},
        {"ATimerNeverArmedNeverComes", {once('a'), every('b', 5), runDue(1000)}, "|", -1},
        {"ATimerThatRunsOnceComesOncePerArm",
         {once('a'), arm('a', 10), runDue(10), runDue(100), arm('a', 120), runDue(120)}, "a||a|", -1},
        {"APeriodCountsFromTheEndOfTheRun",
         {every('a', 10), arm('a', 10), take(10), end('a', 14), runDue(23), runDue(24)}, "aA|a|", 34},
        {"ARunThatAsksNoMoreLeavesItsTimerIdle",
         {every('a', 10), arm('a', 10), take(10), end('a', 10, false), runDue(100)}, "aI|", -1},
        {"ADroppedTimerNeverComes",
         {once('a'), once('b'), arm('a', 10), arm('b', 20), drop('a'), runDue(30)}, "b|", -1},
        {"ATimerDroppedDuringItsRunIsLetGoWhenTheRunEnds",
         {every('a', 10), arm('a', 10), take(10), drop('a'), end('a', 11), runDue(100)}, "a!R|", -1},
        {"ADroppedTimerCannotBeArmed", {once('a'), drop('a'), arm('a', 10), runDue(10)}, "x|", -1},
        {"AnArmDuringTheRunStandsInPlaceOfThePeriod",
         {every('a', 10), arm('a', 10), take(10), arm('a', 12), end('a', 11)}, "aA", 12},
        {"ATimerThatRunsOnceArmedDuringItsRunComesAgain",
         {once('a'), arm('a', 10), take(10), arm('a', 50), end('a', 11, false)}, "aA", 50},
        {"ATimerRunningIsNotTakenAgain", {every('a', 1), arm('a', 10), take(10), take(100)}, "a-", -1},
        {"ArmingAWaitingTimerMovesIt",
         {once('a'), once('b'), arm('a', 10), arm('b', 20), arm('a', 30), runDue(25)}, "b|", 30},
        {"ArmingEarlierBringsATimerForward",
         {once('a'), once('b'), arm('a', 30), arm('b', 20), arm('a', 5), runDue(5)}, "a|", 20},
    };
}

class TimerEntries : public ::testing::TestWithParam<TableCase> {};

TEST_P(TimerEntries, GoWhereTheirArmsPeriodsAndDropsSay) {
    TimerTable table;
    EXPECT_EQ(run(table, GetParam()), GetParam().found);
    const auto next = table.nextDue();
    if (GetParam().nextDue < 0)
        EXPECT_FALSE(next.has_value());
    else
        EXPECT_EQ(next, at(GetParam().nextDue));
}

INSTANTIATE_TEST_SUITE_P(ArmsRunsAndDrops, TimerEntries, ::testing::ValuesIn(tableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// An id is added once; what the table holds is counted whether it is armed, running or idle.
TEST(TimerTable, AnIdIsAddedOnceAndEveryEntryCounts) {
    TimerTable table;
    EXPECT_TRUE(table.add(1, std::chrono::milliseconds(5)));
    EXPECT_FALSE(table.add(1, std::chrono::milliseconds(0))) << "in the table already";
    table.add(2, std::chrono::milliseconds(0));
    table.add(3, std::chrono::milliseconds(0));
    table.arm(1, at(10));
    table.arm(2, at(10));
    ASSERT_EQ(table.takeDue(at(10)), 1u);
    EXPECT_TRUE(table.running(1));
    EXPECT_FALSE(table.armed(1));
    EXPECT_TRUE(table.armed(2));
    EXPECT_EQ(table.size(), 3u) << "running, armed and idle";
    EXPECT_FALSE(table.remove(2)) << "not running";
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.contains(1));
}
