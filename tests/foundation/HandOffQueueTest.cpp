// The hand-over between traffic threads: order, the handing thread doing the job when the queue is idle,
// the byte bound that makes data wait (control never), urgent items first, and the close that frees waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/HandOffQueue.h"

namespace {
using Queue = HandOffQueue<int>;
using Kind = Queue::Kind;
using Result = Queue::Result;

// Waits (generously) until `condition` holds.
template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
}  // namespace

TEST(HandOffQueueTest, AnIdleQueueHandsTheItemBackToBeProcessedHereAndKeepsTheOrderWhileTheTurnIsHeld) {
    Queue queue(1000);
    int here = 0;
    ASSERT_EQ(queue.handIn(1, 10, Kind::Data, true, &here), Result::ProcessHere);
    EXPECT_EQ(here, 1);
    // While the turn is held, later items queue behind, even those that could run here.
    EXPECT_EQ(queue.handIn(2, 10, Kind::Data, true, &here), Result::Queued);
    EXPECT_EQ(queue.handIn(3, 10, Kind::Control, false, &here), Result::Queued);
    queue.endTurn();
    // Queued items come first: a new item may not overtake them.
    EXPECT_EQ(queue.handIn(4, 10, Kind::Data, true, &here), Result::Queued);
    std::vector<int> taken;
    ASSERT_TRUE(queue.takeTurn(&taken, 1000));
    EXPECT_EQ(taken, (std::vector<int>{2, 3, 4}));
    queue.endTurn();
    // A thread that may not do the job (the main thread) always queues.
    EXPECT_EQ(queue.handIn(5, 10, Kind::Data, false, &here), Result::Queued);
    taken.clear();
    ASSERT_TRUE(queue.takeTurnFor(&taken, 0, std::chrono::milliseconds(0)));
    EXPECT_EQ(taken, (std::vector<int>{5}));
    queue.endTurn();
    EXPECT_EQ(queue.queuedBytes(), 0u);
}

TEST(HandOffQueueTest, UrgentItemsGoBeforeQueuedDataAndABatchStopsAtItsBytes) {
    Queue queue(1000);
    int here = 0;
    ASSERT_EQ(queue.handIn(1, 100, Kind::Data, true, &here), Result::ProcessHere);
    queue.handIn(2, 100, Kind::Data, false, &here);
    queue.handIn(3, 100, Kind::Data, false, &here);
    queue.handIn(9, 1, Kind::Urgent, false, &here);
    queue.endTurn();
    std::vector<int> taken;
    ASSERT_TRUE(queue.takeTurn(&taken, 150));
    EXPECT_EQ(taken, (std::vector<int>{9, 2}));
    queue.endTurn();
}

TEST(HandOffQueueTest, FullQueueMakesDataWaitForRoomButNotControlAndTheCloseReleasesTheWaiter) {
    Queue queue(100);
    int here = 0;
    ASSERT_EQ(queue.handIn(0, 1, Kind::Data, true, &here), Result::ProcessHere);  // the worker is busy
    ASSERT_EQ(queue.handIn(1, 100, Kind::Data, false, &here), Result::Queued);   // now full
    std::atomic<int> result{-1};
    std::thread producer([&] {
        int mine = 0;
        result = int(queue.handIn(2, 10, Kind::Data, true, &mine));
    });
    ASSERT_TRUE(eventually([&] { return queue.waitingForRoom() == 1; }));
    // Control does not wait, and keeps its place.
    EXPECT_EQ(queue.handIn(3, 10, Kind::Control, false, &here), Result::Queued);
    EXPECT_EQ(result.load(), -1);
    queue.endTurn();
    std::vector<int> taken;
    ASSERT_TRUE(queue.takeTurn(&taken, 0));  // room: the producer goes on
    EXPECT_EQ(taken, (std::vector<int>{1}));
    ASSERT_TRUE(eventually([&] { return result.load() == int(Result::Queued); }));
    producer.join();
    queue.endTurn();
    taken.clear();
    ASSERT_TRUE(queue.takeTurn(&taken, 1000));
    EXPECT_EQ(taken, (std::vector<int>{3, 2}));
    queue.endTurn();

    // Full again, a producer waits; the close releases it with its item refused, and the worker too.
    queue.handIn(4, 1, Kind::Data, true, &here);
    queue.handIn(5, 100, Kind::Data, false, &here);
    result = -1;
    std::thread blocked([&] {
        int mine = 0;
        result = int(queue.handIn(6, 10, Kind::Data, true, &mine));
    });
    ASSERT_TRUE(eventually([&] { return queue.waitingForRoom() == 1; }));
    queue.close();
    blocked.join();
    EXPECT_EQ(result.load(), int(Result::Closed));
    queue.endTurn();
    taken.clear();
    EXPECT_FALSE(queue.takeTurn(&taken, 1000));
    EXPECT_EQ(queue.takeAll(), (std::vector<int>{5}));
}

TEST(HandOffQueueTest, ATryOnAFullQueueWaitsAtMostItsTimeAndLeavesTheItemWithTheCaller) {
    using Try = Queue::TryResult;
    Queue queue(100);
    int here = 0;
    EXPECT_TRUE(queue.idle());
    ASSERT_EQ(queue.tryHandIn(0, 1, true, &here, std::chrono::milliseconds(0)), Try::ProcessHere);
    EXPECT_FALSE(queue.idle()) << "the turn is held";
    ASSERT_EQ(queue.tryHandIn(1, 100, true, &here, std::chrono::milliseconds(0)), Try::Queued);  // now full
    EXPECT_EQ(queue.tryHandIn(2, 10, true, &here, std::chrono::milliseconds(0)), Try::Full);
    EXPECT_EQ(queue.tryHandIn(2, 10, true, &here, std::chrono::milliseconds(20)), Try::Full);
    EXPECT_EQ(queue.waitingForRoom(), 0u);
    // Room that comes within the time lets the item in, behind the queued one.
    std::atomic<int> result{-1};
    std::thread producer([&] {
        int mine = 0;
        result = int(queue.tryHandIn(2, 10, true, &mine, std::chrono::seconds(60)));
    });
    ASSERT_TRUE(eventually([&] { return queue.waitingForRoom() == 1; }));
    queue.endTurn();
    std::vector<int> taken;
    ASSERT_TRUE(queue.takeTurn(&taken, 0));
    producer.join();
    EXPECT_EQ(result.load(), int(Try::Queued));
    queue.endTurn();
    queue.close();
    EXPECT_EQ(queue.tryHandIn(3, 10, true, &here, std::chrono::milliseconds(0)), Try::Closed);
    EXPECT_EQ(queue.takeAll(), (std::vector<int>{2}));
}

TEST(HandOffQueueTest, ManyProducersAndOneWorkerProcessEveryItemOnceAndInEachProducersOrder) {
    Queue queue(64);
    constexpr int producers = 4, perProducer = 2000;
    std::vector<std::vector<int>> seen(producers);
    std::atomic<bool> inside{false};
    std::atomic<bool> overlap{false};
    auto process = [&](int item) {
        if (inside.exchange(true)) overlap = true;
        seen[size_t(item / perProducer)].push_back(item % perProducer);
        inside = false;
    };
    std::thread worker([&] {
        std::vector<int> batch;
        while (queue.takeTurn(&batch, 16)) {
            for (int item : batch) process(item);
            batch.clear();
            queue.endTurn();
        }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                int here = 0;
                if (queue.handIn(p * perProducer + i, 4, Kind::Data, true, &here) == Result::ProcessHere) {
                    process(here);
                    queue.endTurn();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(eventually([&] { return queue.queuedCount() == 0; }));
    queue.close();
    worker.join();
    EXPECT_FALSE(overlap.load());
    for (const std::vector<int>& one : seen) {
        ASSERT_EQ(one.size(), size_t(perProducer));
        for (int i = 0; i < perProducer; ++i) ASSERT_EQ(one[size_t(i)], i);
    }
}

// The holder of a handed-back turn takes what was queued behind it within its bytes, keeps the turn, and a
// worker asleep meanwhile is woken by endTurn() for the rest only.
TEST(HandOffQueueTest, TheTurnsHolderTakesMoreWithinItsBytesAndTheWorkerGetsTheRest) {
    Queue queue(1000);
    int here = 0;
    std::vector<int> workerTook;
    std::thread worker([&] {
        std::vector<int> batch;
        if (queue.takeTurn(&batch, 1000)) {
            workerTook = batch;
            queue.endTurn();
        }
    });
    ASSERT_EQ(queue.handIn(1, 100, Kind::Data, true, &here), Result::ProcessHere);
    for (int item = 2; item <= 5; ++item) ASSERT_EQ(queue.handIn(int(item), 100, Kind::Data, true, &here), Result::Queued);
    std::vector<int> mine{here};
    queue.takeMore(&mine, 250);
    EXPECT_EQ(mine, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.handIn(6, 100, Kind::Data, true, &here), Result::Queued) << "the turn is still held";
    queue.endTurn();
    worker.join();
    EXPECT_EQ(workerTook, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(queue.queuedBytes(), 0u);
    queue.close();
    std::vector<int> none;
    queue.takeMore(&none, 1000);
    EXPECT_TRUE(none.empty()) << "nothing is taken once closed";
}

// A queue nobody takes from does not grow with what cannot wait: control and urgent items beyond their own
// bound are refused at once (the first always fits, a marker of 0 bytes always does), and every item counts
// at least its least size, so small items are bounded in number too.
TEST(HandOffQueueTest, ControlItemsHaveABoundOfTheirOwnAndEveryItemCountsItsLeastSize) {
    Queue queue(Queue::Limits{1000, 300, 100});
    int here = 0;
    ASSERT_EQ(queue.handIn(0, 1, Kind::Data, true, &here), Result::ProcessHere);  // the worker is busy
    EXPECT_EQ(queue.handIn(1, 500, Kind::Control, false, &here), Result::Queued) << "the first always fits";
    EXPECT_EQ(queue.handIn(2, 1, Kind::Urgent, false, &here), Result::Refused) << "500 + 100 > 300";
    EXPECT_EQ(queue.handIn(3, 0, Kind::Control, false, &here), Result::Queued) << "a marker";
    EXPECT_EQ(queue.queuedControlBytes(), 500u);
    std::vector<int> taken;
    queue.endTurn();
    ASSERT_TRUE(queue.takeTurn(&taken, 10000));
    EXPECT_EQ(taken, (std::vector<int>{1, 3}));
    EXPECT_EQ(queue.queuedControlBytes(), 0u);
    // Three small control items of 1 byte count 100 each: a fourth is over 300.
    for (int i = 10; i < 13; ++i) EXPECT_EQ(queue.handIn(int(i), 1, Kind::Control, false, &here), Result::Queued) << i;
    EXPECT_EQ(queue.handIn(13, 1, Kind::Urgent, false, &here), Result::Refused);
    EXPECT_EQ(queue.queuedBytes(), 300u);
    // Data counts its least size against its own limit: 7 small data items fill the 1000 with the 300.
    using Try = Queue::TryResult;
    for (int i = 20; i < 27; ++i) EXPECT_EQ(queue.tryHandIn(int(i), 1, false, &here, std::chrono::milliseconds(0)), Try::Queued) << i;
    EXPECT_EQ(queue.tryHandIn(27, 1, false, &here, std::chrono::milliseconds(0)), Try::Full);
    queue.endTurn();
    queue.close();
    EXPECT_EQ(queue.takeAll().size(), 10u);
    EXPECT_EQ(queue.queuedControlBytes(), 0u);
}

// A bulk item (a long job) never holds up the others: queued ones are taken first, a queued bulk item makes no
// data wait for room (it has a bound of its own, at which only bulk items wait), the items handed in behind
// it stay behind it and go with it, and it waits at most bulkPassLimit turns of others.
TEST(HandOffQueueTest, BulkItemsGoAfterTheOthersWithTheirOwnBoundAndTakeTheItemsBehindThemAlong) {
    Queue queue(Queue::Limits{100, ~size_t(0), 0, 1000});
    using Try = Queue::TryResult;
    int here = 0;
    ASSERT_EQ(queue.handIn(0, 1, Kind::Data, true, &here), Result::ProcessHere);  // the worker is busy
    ASSERT_EQ(queue.handIn(1, 1000, Kind::Bulk, true, &here), Result::Queued);
    EXPECT_EQ(queue.tryHandIn(2, 10, true, &here, std::chrono::milliseconds(0)), Try::Queued) << "bulk is not data";
    EXPECT_EQ(queue.handInBehindBulk(3, 10, Kind::Data), Result::Queued);
    EXPECT_EQ(queue.handInBehindBulk(4, 0, Kind::Control), Result::Queued);
    EXPECT_EQ(queue.handIn(5, 10, Kind::Control, false, &here), Result::Queued);
    std::atomic<int> second{-1};
    std::thread producer([&] {
        int mine = 0;
        second = int(queue.handIn(6, 500, Kind::Bulk, true, &mine));
    });
    ASSERT_TRUE(eventually([&] { return queue.waitingForRoom() == 1; })) << "the bulk bound is reached";
    queue.endTurn();
    std::vector<int> taken;
    ASSERT_TRUE(queue.takeTurn(&taken, 10000));
    EXPECT_EQ(taken, (std::vector<int>{2, 5})) << "the others first";
    queue.endTurn();
    taken.clear();
    ASSERT_TRUE(queue.takeTurn(&taken, 10000));
    EXPECT_EQ(taken, (std::vector<int>{1, 3, 4})) << "the bulk item and those behind it, up to the next bulk one";
    producer.join();
    EXPECT_EQ(second.load(), int(Result::Queued));
    queue.endTurn();

    // Others keep coming: the bulk item waits at most bulkPassLimit turns, then goes after them.
    for (unsigned turn = 0; turn <= Queue::bulkPassLimit; ++turn) {
        ASSERT_EQ(queue.handIn(int(100 + turn), 10, Kind::Data, false, &here), Result::Queued);
        taken.clear();
        ASSERT_TRUE(queue.takeTurn(&taken, 10000));
        queue.endTurn();
        if (turn < Queue::bulkPassLimit) EXPECT_EQ(taken, (std::vector<int>{int(100 + turn)})) << turn;
        else EXPECT_EQ(taken, (std::vector<int>{int(100 + turn), 6})) << "passed over as often as it may be";
    }
    EXPECT_EQ(queue.queuedBytes(), 0u);
    // An idle queue hands a bulk item back like any other when the caller may process it.
    EXPECT_EQ(queue.handIn(7, 500, Kind::Bulk, true, &here), Result::ProcessHere);
    queue.endTurn();
}
