// The memory budget that links' partly received frames share: accounts are granted within their share, a
// refused one waits and hears when room may have come, a wait on a thread ends with room or the cancel, and
// an account that goes away gives its bytes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "link/SharedFrameBudget.h"

namespace {
constexpr size_t KiB = 1024;

// True once `account` waits (its reader was refused), within a generous time.
bool waitsSoon(SharedFrameBudget::Account& account) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!account.wait().waiting)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
}  // namespace

TEST(SharedFrameBudgetTest, AccountsDrawWithinTheirShareAndARefusedOneHearsOfRoom) {
    SharedFrameBudget budget({1000 * KiB, 100 * KiB});
    SharedFrameBudget::Account a(budget), b(budget);
    std::atomic<int> bHeard{0};
    b.setRoomNotice([&] { ++bHeard; });
    EXPECT_TRUE(a.tryHold(100 * KiB)) << "its free bytes: the pool is not asked";
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_TRUE(a.tryHold(700 * KiB));
    EXPECT_EQ(budget.used(), 600 * KiB);
    EXPECT_EQ(budget.drawing(), 1u);
    // b's share among two is 500 KiB, but a holds 600 of the 1,000: only 400 are left.
    EXPECT_FALSE(b.tryHold(550 * KiB));
    SharedFrameBudget::Account::Wait wait = b.wait();
    EXPECT_TRUE(wait.waiting);
    EXPECT_FALSE(wait.atShare) << "within its share: it waits for the pool, not for its share";
    EXPECT_TRUE(a.wait().atShare) << "a holds more than its share of 500 while b waits";
    EXPECT_FALSE(a.wait().waiting);
    EXPECT_FALSE(b.tryHold(700 * KiB));
    EXPECT_TRUE(b.wait().atShare) << "600 from the pool is more than its share of 500";
    EXPECT_EQ(b.wait().since, wait.since) << "one wait, however often it asks";
    // a's frame is taken: its buffer shrinks to its free bytes, and b hears of it.
    a.holding(64 * KiB);
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(bHeard.load(), 1);
    EXPECT_TRUE(b.tryHold(700 * KiB)) << "alone, the whole pool is its share";
    EXPECT_FALSE(b.wait().waiting);
    EXPECT_FALSE(a.tryHold(550 * KiB)) << "within a's share of 500, but b holds 600 of the 1,000";
    EXPECT_TRUE(a.tryHold(500 * KiB));
    EXPECT_EQ(budget.used(), 1000 * KiB);
    EXPECT_EQ(budget.drawing(), 2u);
}

TEST(SharedFrameBudgetTest, AnAccountThatGoesAwayGivesItsBytesBackAndAWaitEndsWithRoomOrTheCancel) {
    SharedFrameBudget budget({1000 * KiB, 100 * KiB});
    SharedFrameBudget::Account waiter(budget);
    auto hog = std::make_unique<SharedFrameBudget::Account>(budget);
    ASSERT_TRUE(hog->tryHold(1100 * KiB));
    std::future<bool> granted = std::async(std::launch::async, [&] { return waiter.holdWaiting(400 * KiB); });
    ASSERT_TRUE(waitsSoon(waiter));
    hog.reset();  // the hog's link closes: its account goes, with its bytes
    EXPECT_TRUE(granted.get());
    EXPECT_EQ(budget.used(), 300 * KiB);
    SharedFrameBudget::Account other(budget);
    std::future<bool> refused = std::async(std::launch::async, [&] { return other.holdWaiting(1000 * KiB); });
    ASSERT_TRUE(waitsSoon(other));
    other.cancel();
    EXPECT_FALSE(refused.get());
    EXPECT_FALSE(other.holdWaiting(1000 * KiB)) << "a cancel holds for later waits too";
}
