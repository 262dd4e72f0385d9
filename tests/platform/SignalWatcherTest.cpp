#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/SignalWatcher.h"

// Signals that come while the program is still being built (the handlers installed, the thread not yet
// started) are not answered then, and are answered once the watcher starts, each with its own number.
TEST(SignalWatcherTest, SignalsCaughtBeforeTheStartAreAnsweredOnceTheWatcherRuns) {
    const std::vector<int> ending = {SIGTERM, SIGINT, SIGHUP};
    std::mutex mutex;
    std::condition_variable called;
    std::vector<int> calls;
    SignalWatcher watcher([&](int signalNumber) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(signalNumber);
        called.notify_all();
    });
    for (int signalNumber : ending) ASSERT_TRUE(watcher.catchSignal(signalNumber)) << signalNumber;
    EXPECT_FALSE(watcher.catchSignal(SIGQUIT)) << "only the signals that ask for an end";
    for (int signalNumber : ending) ASSERT_EQ(raise(signalNumber), 0);  // caught: the test goes on
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(calls.empty()) << "no thread runs the callback before start()";
    }
    ASSERT_TRUE(watcher.start());
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(called.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() == ending.size(); }));
    EXPECT_EQ(calls, ending);
    lock.unlock();
    watcher.stop();
    for (int signalNumber : ending)
        ASSERT_EQ(raise(signalNumber), 0) << "after the stop the handlers stay and ignore " << signalNumber;
}
