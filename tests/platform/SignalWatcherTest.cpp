#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "platform/SignalWatcher.h"

// A SIGTERM that comes while the program is still being built (the handler installed, the thread not yet
// started) is not answered then, and is answered once the watcher starts.
TEST(SignalWatcherTest, ASigtermCaughtBeforeTheStartIsAnsweredOnceTheWatcherRuns) {
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    SignalWatcher watcher([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        called.notify_all();
    });
    ASSERT_TRUE(watcher.catchSignal());
    ASSERT_EQ(raise(SIGTERM), 0);  // caught: the test goes on
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(calls, 0) << "no thread runs the callback before start()";
    }
    ASSERT_TRUE(watcher.start());
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(called.wait_for(lock, std::chrono::seconds(20), [&] { return calls == 1; }));
    lock.unlock();
    watcher.stop();
    ASSERT_EQ(raise(SIGTERM), 0) << "after the stop the handler stays and ignores the signal";
}
