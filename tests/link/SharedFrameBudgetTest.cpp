// The memory budget that links' partly received frames share: accounts are granted what the pool has room
// for, a holder in a waiter's way must come on, a refused one waits and hears when room may have come, a
// wait on a thread ends with room or the cancel, and an account that goes away gives its bytes back.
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

TEST(SharedFrameBudgetTest, AccountsDrawWhatThePoolHasRoomForAndARefusedOneHearsOfRoom) {
    SharedFrameBudget budget({1000 * KiB, 100 * KiB, 50 * KiB});
    SharedFrameBudget::Account a(budget), b(budget);
    std::atomic<int> bHeard{0};
    b.setRoomNotice([&] { ++bHeard; });
    EXPECT_TRUE(a.tryHold(100 * KiB)) << "its free bytes: the pool is not asked";
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_TRUE(a.tryHold(700 * KiB));
    EXPECT_EQ(budget.used(), 600 * KiB);
    EXPECT_EQ(budget.drawing(), 1u);
    EXPECT_FALSE(a.wait().inTheWay) << "nobody waits";
    // a holds 600 of the 1,000: 400 are left.
    EXPECT_FALSE(b.tryHold(550 * KiB));
    SharedFrameBudget::Account::Wait wait = b.wait();
    EXPECT_TRUE(wait.waiting);
    EXPECT_FALSE(wait.inTheWay) << "a waiter waits because others hold";
    // a stands in b's way until it comes on: 50 KiB taken in, or its frame ended.
    const SharedFrameBudget::Account::Wait first = a.wait();
    EXPECT_TRUE(first.inTheWay);
    a.took(49 * KiB);
    EXPECT_EQ(a.wait().inTheWaySince, first.inTheWaySince) << "a trickle is no progress";
    a.took(1 * KiB);
    const SharedFrameBudget::Account::Wait cameOn = a.wait();
    EXPECT_TRUE(cameOn.inTheWay);
    EXPECT_GT(cameOn.inTheWaySince, first.inTheWaySince) << "it came on: counted again from this look";
    EXPECT_FALSE(b.tryHold(550 * KiB));
    EXPECT_EQ(b.wait().since, wait.since) << "one wait, however often it asks";
    // a's frame is taken: its buffer shrinks to its free bytes, and b hears of it.
    a.holding(64 * KiB);
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(bHeard.load(), 1);
    EXPECT_FALSE(a.wait().inTheWay);
    EXPECT_TRUE(b.tryHold(1100 * KiB)) << "alone, the whole pool";
    EXPECT_FALSE(b.wait().waiting);
    EXPECT_FALSE(a.tryHold(200 * KiB)) << "b holds the whole pool";
    const SharedFrameBudget::Account::Wait holds = b.wait();
    EXPECT_TRUE(holds.inTheWay);
    b.holding(550 * KiB);
    EXPECT_GT(b.wait().inTheWaySince, holds.inTheWaySince) << "its frame ended: it came on";
    EXPECT_TRUE(a.tryHold(500 * KiB));
    EXPECT_EQ(budget.used(), 850 * KiB);
    EXPECT_EQ(budget.drawing(), 2u);
}

TEST(SharedFrameBudgetTest, AnAccountThatGoesAwayGivesItsBytesBackAndAWaitEndsWithRoomOrTheCancel) {
    SharedFrameBudget budget({1000 * KiB, 100 * KiB, 50 * KiB});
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
