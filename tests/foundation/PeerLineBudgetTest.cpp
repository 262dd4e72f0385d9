// One peer's lines are bounded whatever their texts: a burst's first lines pass, the rest are counted and the
// count is reported at most once an interval, so a steady flood writes about two lines a second.
#include <gtest/gtest.h>

#include "foundation/PeerLineBudget.h"

using namespace std::chrono_literals;
using Clock = PeerLineBudget::Clock;

TEST(PeerLineBudget, ABurstsFirstLinesPassAndTheRestAreCountedOnceAnInterval) {
    PeerLineBudget budget(3, 1s);
    const Clock::time_point start = Clock::now();
    size_t heldBack = 99;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(budget.admit(start, &heldBack)) << i;
        EXPECT_EQ(heldBack, 0u);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(budget.admit(start + 100ms, &heldBack)) << i;
        EXPECT_EQ(heldBack, 0u) << "the count waits for its interval";
    }
    EXPECT_FALSE(budget.admit(start + 900ms, &heldBack));
    EXPECT_EQ(heldBack, 0u);
    // The budget refills by one line a second: the next line passes and carries the count before it.
    EXPECT_TRUE(budget.admit(start + 1000ms, &heldBack));
    EXPECT_EQ(heldBack, 6u);
    EXPECT_FALSE(budget.admit(start + 1100ms, &heldBack));
    EXPECT_EQ(heldBack, 0u);
    EXPECT_TRUE(budget.admit(start + 2050ms, &heldBack));
    EXPECT_EQ(heldBack, 1u);
    // Quiet for a while: the whole burst is there again, and nothing is pending.
    EXPECT_EQ(budget.takeHeldBack(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.admit(start + 10s, &heldBack)) << i;
    EXPECT_FALSE(budget.admit(start + 10s, &heldBack));
    EXPECT_EQ(budget.takeHeldBack(), 1u) << "the last words of a peer that went";
    EXPECT_EQ(budget.takeHeldBack(), 0u);
}

TEST(PeerLineBudget, ASteadyFloodWritesAboutTwoLinesAnInterval) {
    PeerLineBudget budget(10, 1s);
    const Clock::time_point start = Clock::now();
    size_t written = 0, counted = 0, lines = 0;
    for (int ms = 0; ms < 60000; ++ms) {  // a line every millisecond for a minute
        size_t heldBack = 0;
        const bool passes = budget.admit(start + std::chrono::milliseconds(ms), &heldBack);
        written += passes ? 1 : 0;
        counted += heldBack;
        lines += (passes ? 1 : 0) + (heldBack > 0 ? 1 : 0);
    }
    counted += budget.takeHeldBack();
    EXPECT_EQ(written + counted, 60000u) << "every line is either written or counted";
    EXPECT_GE(written, 10u + 59u);
    EXPECT_LE(written, 10u + 61u);
    EXPECT_LE(lines, 10u + 2 * 61u);
}
