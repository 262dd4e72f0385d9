// The memory budget that links' partly received frames share: accounts are granted what the pool has room
// for, refused ones wait and hear of their grant in the order they asked, a holder in a waiter's way that
// falls behind is found by a review, a wait on a thread ends with room or the cancel, and an account that
// goes away gives its bytes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/SharedFrameBudget.h"

namespace {
constexpr size_t KiB = 1024;

// True once `account` waits (its reader was refused), within a generous time.
bool waitsSoon(SharedFrameBudget::Account& account) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!account.waitState().waiting)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
}  // namespace

TEST(SharedFrameBudgetTest, AccountsDrawWhatThePoolHasRoomForAndRefusedOnesHearOfTheirGrantInTurn) {
    SharedFrameBudget budget({1000 * KiB, 100 * KiB, 50 * KiB, std::chrono::hours(1), std::chrono::hours(1)});
    SharedFrameBudget::Account a(budget), b(budget), c(budget);
    std::vector<char> heard;
    std::mutex heardMutex;
    for (auto [account, name] : {std::pair{&b, 'b'}, std::pair{&c, 'c'}})
        account->setRoomNotice([&, name = name] {
            std::lock_guard<std::mutex> lock(heardMutex);
            heard.push_back(name);
        });
    EXPECT_TRUE(a.tryHold(100 * KiB)) << "its free bytes: the pool is not asked";
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_TRUE(a.tryHold(700 * KiB));
    EXPECT_EQ(budget.used(), 600 * KiB);
    EXPECT_EQ(budget.drawing(), 1u);
    // a holds 600 of the 1,000: 400 are left. b asks for more, then c for what would fit: c waits behind b.
    EXPECT_FALSE(b.tryHold(550 * KiB));
    EXPECT_FALSE(c.tryHold(300 * KiB));
    const SharedFrameBudget::Account::Wait wait = b.waitState();
    EXPECT_TRUE(wait.waiting);
    EXPECT_FALSE(a.waitState().waiting);
    EXPECT_FALSE(b.tryHold(550 * KiB));
    EXPECT_EQ(b.waitState().since, wait.since) << "one wait, however often it asks";
    EXPECT_EQ(budget.waiting(), 2u);
    // a's frame is taken: its buffer shrinks to its free bytes, and b then c are granted, in that order.
    a.holding(64 * KiB);
    EXPECT_EQ(heard, (std::vector<char>{'b', 'c'}));
    EXPECT_EQ(budget.used(), 650 * KiB);
    EXPECT_TRUE(b.waitState().waiting) << "granted, but its link is not read until it asks again";
    EXPECT_TRUE(b.tryHold(550 * KiB)) << "granted already";
    EXPECT_TRUE(c.tryHold(300 * KiB));
    EXPECT_FALSE(b.waitState().waiting);
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_FALSE(a.tryHold(800 * KiB));
    b.holding(0);
    c.holding(0);
    EXPECT_TRUE(a.tryHold(800 * KiB)) << "granted as they gave back, without a notice of its own";
    EXPECT_EQ(budget.used(), 700 * KiB);
}

// A frame that holds pool bytes while another waits must come on at the floor rate: the review finds one that
// does not (once), and says when to look again; a wait on a thread of its own reviews as it waits, so the
// waiter is granted as soon as the overdue holder's link goes.
TEST(SharedFrameBudgetTest, ReviewsFindTheHolderThatFallsBehindAndAWaitOnAThreadEndsWhenItGoes) {
    // No grace from the grant: a holder that takes nothing in is behind at once, unless it took 64 MiB (64 s
    // more); and 50 s from when someone waits, which what it took before buys nothing: due in 50 s.
    SharedFrameBudget budget({1000 * KiB, 100 * KiB, 1024 * KiB, std::chrono::seconds(0), std::chrono::seconds(50)});
    auto holder = std::make_unique<SharedFrameBudget::Account>(budget);
    SharedFrameBudget::Account waiter(budget), prompt(budget);
    std::atomic<int> overdue{0}, promptOverdue{0};
    std::promise<void> found;
    holder->setOverdueNotice([&] {
        if (++overdue == 1) found.set_value();
    });
    prompt.setOverdueNotice([&] { ++promptOverdue; });
    ASSERT_TRUE(holder->tryHold(600 * KiB));
    EXPECT_EQ(waiter.review(), SharedFrameBudget::Clock::time_point::max()) << "nobody waits: nothing to review";
    ASSERT_TRUE(prompt.tryHold(300 * KiB));
    prompt.took(64 * 1024 * KiB);
    std::future<bool> granted = std::async(std::launch::async, [&] { return waiter.holdWaiting(500 * KiB); });
    found.get_future().wait();  // the waiting thread's own review found the holder
    const SharedFrameBudget::Clock::time_point next = waiter.review();
    EXPECT_GT(next, SharedFrameBudget::Clock::now() + std::chrono::seconds(30)) << "the prompt holder is due later";
    EXPECT_LT(next, SharedFrameBudget::Clock::now() + std::chrono::seconds(51)) << "its 64 MiB before the wait count not";
    EXPECT_EQ(overdue.load(), 1) << "found once";
    EXPECT_EQ(promptOverdue.load(), 0);
    holder.reset();  // its link is closed: its bytes go back
    EXPECT_TRUE(granted.get());
    EXPECT_EQ(budget.used(), 600 * KiB);
}

TEST(SharedFrameBudgetTest, AnAccountThatGoesAwayGivesItsBytesBackAndAWaitEndsWithRoomOrTheCancel) {
    SharedFrameBudget budget({1000 * KiB, 100 * KiB, 50 * KiB, std::chrono::hours(1), std::chrono::hours(1)});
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
