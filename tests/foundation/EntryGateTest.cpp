// The entry gate counts callers in and out from any thread; its waits return once nobody is inside, and a
// closed gate refuses every later caller.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "foundation/EntryGate.h"

TEST(EntryGateTest, CallersFromManyThreadsAreCountedInAndOut) {
    EntryGate gate;
    std::atomic<int> mostInside{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ASSERT_TRUE(gate.enter());
                const int now = gate.inside();
                int seen = mostInside.load();
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
                }
                gate.leave();
            }
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(gate.inside(), 0);
    EXPECT_GE(mostInside.load(), 1);
    EXPECT_LE(mostInside.load(), 8);
    gate.waitUntilNoneInside();  // nobody inside: returns at once
    EXPECT_FALSE(gate.closed());
}

TEST(EntryGateTest, CloseRefusesLaterCallersAndWaitsForThoseInside) {
    EntryGate gate;
    std::atomic<bool> callerLeaving{false};
    bool closedAfterTheCaller = false;
    std::promise<void> inside, leave;
    std::thread caller([&] {
        ASSERT_TRUE(gate.enter());
        inside.set_value();
        leave.get_future().wait();
        callerLeaving = true;
        gate.leave();
    });
    inside.get_future().wait();
    std::thread closer([&] {
        gate.closeAndWait();
        closedAfterTheCaller = callerLeaving.load();
    });
    // The close has begun once the gate reports it; from then on every caller is refused.
    while (!gate.closed()) std::this_thread::yield();
    EXPECT_FALSE(gate.enter());
    EXPECT_EQ(gate.inside(), 1) << "a refused caller is not counted";
    leave.set_value();
    caller.join();
    closer.join();
    EXPECT_TRUE(closedAfterTheCaller) << "the close returned while the caller was inside";
    EXPECT_FALSE(gate.enter());
    gate.closeAndWait();  // again, nobody inside: returns at once
}

// Every wait ends when the last caller leaves, however the leave and the start of the wait interleave:
// a lost wake-up would hang this test.
TEST(EntryGateTest, NoWakeUpIsLostBetweenTheLastLeaveAndAWait) {
    EntryGate gate;
    for (int round = 0; round < 500; ++round) {
        ASSERT_TRUE(gate.enter());
        std::thread waiter([&] { gate.waitUntilNoneInside(); });
        std::thread leaver([&] { gate.leave(); });
        leaver.join();
        waiter.join();
    }
    EXPECT_EQ(gate.inside(), 0);
    // Several waiters at once, and a close among them: each returns when the callers inside have left.
    for (int t = 0; t < 4; ++t) ASSERT_TRUE(gate.enter());
    std::vector<std::thread> waiters;
    for (int w = 0; w < 3; ++w) waiters.emplace_back([&] { gate.waitUntilNoneInside(); });
    waiters.emplace_back([&] { gate.closeAndWait(); });
    std::vector<std::thread> leavers;
    for (int t = 0; t < 4; ++t) leavers.emplace_back([&] { gate.leave(); });
    for (std::thread& leaver : leavers) leaver.join();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(gate.inside(), 0);
}
