/*
 * Drives an AddressShortage built with a budget of 3 lines per second through scripted steps. Each
 * refusal step checks whether the user is told, whether a line is logged and how many refusals
 * were held back since the last line. Each free step checks only whether it ended a shortage.
 */
#include <gtest/gtest.h>

#include "driver/AddressShortage.h"

using namespace std::chrono_literals;

namespace {
struct Step {
    // Times are milliseconds after the test's fixed start; a "free" step has no time.
    const char* what;  // "refuse" at `at` ms, or "free"
    int at;
    bool tellUser;
    bool logLine;
    // Refusals left unlogged since the previous logged line, reported with the next line that is
    // logged.
    size_t heldBack;
    bool ends = false;  // a "free" that ends a shortage (a device was refused since the last one)
};

struct ShortageCase {
    const char* name;
    std::vector<Step> steps;
};
void PrintTo(const ShortageCase& c, std::ostream* out) { *out << c.name; }

// In the burst case, the three refusals at 0 use the three lines of the budget. The refusal at 0
// after them and the one at 10 ms are held back, so the line at 1000 ms carries a count of 2.
const ShortageCase kCases[] = {
    {"FirstRefusalIsToldAndLogged", {{"refuse", 0, true, true, 0}, {"refuse", 0, false, true, 0}}},
    {"ABurstThenOneLineASecondWithTheCount",
     {{"refuse", 0, true, true, 0},
      {"refuse", 0, false, true, 0},
      {"refuse", 0, false, true, 0},
      {"refuse", 0, false, false, 0},
      {"refuse", 10, false, false, 0},
      {"refuse", 1000, false, true, 2}}},
    {"AFreedAddressEndsTheShortage",
     {{"refuse", 0, true, true, 0}, {"free", 0, false, false, 0, true}, {"refuse", 1, true, true, 0},
      {"refuse", 2, false, true, 0}}},
    {"OnlyTheFirstFreedAddressEndsIt",
     {{"free", 0, false, false, 0, false}, {"refuse", 0, true, true, 0}, {"free", 0, false, false, 0, true},
      {"free", 0, false, false, 0, false}}},
};

class Shortage : public ::testing::TestWithParam<ShortageCase> {};
}  // namespace

TEST_P(Shortage, TellsOnceAndKeepsItsLinesInABudget) {
    AddressShortage shortage(3, 1s);
    // A fixed point one hour after the clock's epoch, so the times do not depend on when the test
    // runs.
    const AddressShortage::Clock::time_point start{std::chrono::hours(1)};
    for (const Step& step : GetParam().steps) {
        if (std::string(step.what) == "free") {
            // A free step ignores its time and the three refusal fields; only its ends value is
            // compared.
            EXPECT_EQ(shortage.addressFreed(), step.ends) << "at " << step.at;
            continue;
        }
        const AddressShortage::Verdict verdict = shortage.refused(start + std::chrono::milliseconds(step.at));
        EXPECT_EQ(verdict.tellUser, step.tellUser) << "at " << step.at;
        EXPECT_EQ(verdict.logLine, step.logLine) << "at " << step.at;
        EXPECT_EQ(verdict.heldBack, step.heldBack) << "at " << step.at;
    }
}

// The case name becomes the test name, so each name must stay a plain identifier and unique.
INSTANTIATE_TEST_SUITE_P(Refusals, Shortage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShortageCase>& info) { return std::string(info.param.name); });
