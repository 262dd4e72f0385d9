// What a peer makes its reader throw away is bounded: a burst passes, then the budget refills at its rate;
// a drop beyond it puts the budget in debt for as long as the refill of that debt takes.
#include <gtest/gtest.h>

#include "foundation/DropBudget.h"

using namespace std::chrono_literals;
using Clock = DropBudget::Clock;

namespace {
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

TEST(DropBudget, ABurstPassesThenTheDebtLastsUntilItHasRefilled) {
    DropBudget budget({1000, 100, 10});  // 1,000 bytes at once, 100 a second, a drop costs 10 at least
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(budget.charge(100, start)) << i;
    EXPECT_FALSE(budget.inDebt());
    EXPECT_EQ(budget.pauseLeft(start), Clock::duration::zero()) << "the whole burst spent, not beyond";
    EXPECT_TRUE(budget.charge(50, start)) << "the drop that goes into debt says so";
    EXPECT_FALSE(budget.charge(50, start)) << "once";
    EXPECT_TRUE(budget.inDebt());
    EXPECT_NEAR(seconds(budget.pauseLeft(start)), 1.0, 1e-6);
    EXPECT_NEAR(seconds(budget.pauseLeft(start + 400ms)), 0.6, 1e-6);
    EXPECT_TRUE(budget.inDebt());
    EXPECT_EQ(budget.pauseLeft(start + 1s), Clock::duration::zero());
    EXPECT_FALSE(budget.inDebt()) << "refilled: the pause is over";
    // Small drops count at least the least cost: 10 drops of 1 byte are 100 bytes.
    for (int i = 0; i < 10; ++i) budget.charge(1, start + 1s);
    EXPECT_NEAR(seconds(budget.pauseLeft(start + 1s)), 1.0, 1e-6);
}

TEST(DropBudget, AQuietPeerHasItsWholeBurstAgainAndNoMore) {
    DropBudget budget({1000, 100, 1});
    const Clock::time_point start = Clock::now();
    budget.charge(600, start);
    budget.charge(400, start + 1h);  // refilled long ago: the burst, not more
    EXPECT_FALSE(budget.charge(600, start + 1h));
    EXPECT_TRUE(budget.charge(1, start + 1h));
    // A time before the last one (another thread's clock read) refills nothing and takes nothing back.
    EXPECT_GT(budget.pauseLeft(start + 1h - 1s), Clock::duration::zero());
    EXPECT_EQ(budget.pauseLeft(start + 1h + 20ms), Clock::duration::zero());
}
