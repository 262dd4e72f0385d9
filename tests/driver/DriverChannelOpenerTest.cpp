/*
 * Checks DriverChannelOpener's worker thread: `startWorker` runs a given binding function off the
 * main thread, the outcome is posted on the bus as EVT_DRIVER_OPEN_DONE (1 bound, 0 not), and
 * `finishWorker` joins and returns it. A cancel runs a wake callback so a waiting binding returns,
 * marks the opener cancelled, and the worker then posts nothing.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "driver/DriverChannelOpener.h"
#include "foundation/EventBus.h"
#include "platform/SocketDriverUserClient.h"
#include "support/ChildProcess.h"
#include "support/WxTestApp.h"

namespace {

// The EVT_DRIVER_OPEN_DONE values posted, in order.
struct OpenDoneRecorder : wxEvtHandler {
    OpenDoneRecorder() { subscriptions.add<EVT_DRIVER_OPEN_DONE>(this, &OpenDoneRecorder::onDone); }
    // Records only the integer each event carries, in order of arrival.
    void onDone(wxThreadEvent& e) { values.push_back(e.GetInt()); }
    std::vector<int> values;
    Bus::Subscriptions subscriptions;  // last: unbinds first
};

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ensureApp(); }

    testsupport::TempDir dir;
    SocketDriverUserClient userClient{dir.file("no-driver.sock")};
    DriverChannelOpener opener{userClient};
};

}  // namespace

TEST_F(OpenerTest, TheWorkerPostsTheBindingsOutcomeAndFinishingReturnsIt) {
    // The same opener is started twice, once per outcome, so a finished worker can be started
    // again.
    for (const bool bound : {true, false}) {
        OpenDoneRecorder done;
        ASSERT_TRUE(opener.startWorker([bound] { return bound; }));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !done.values.empty(); }));
        EXPECT_EQ(done.values, std::vector<int>({bound ? 1 : 0}));
        EXPECT_EQ(opener.finishWorker(), bound);
        EXPECT_FALSE(opener.cancelled());
    }
}

TEST_F(OpenerTest, CancelWakesABindingThatWaitsAndJoinsItWithoutAPost) {
    OpenDoneRecorder done;
    std::mutex mutex;
    std::condition_variable wake;
    bool waiting = false;
    bool woken = false;
    ASSERT_TRUE(opener.startWorker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        wake.notify_all();
        // Blocks like a driver that never answers, until the cancel's callback sets `woken`.
        wake.wait(lock, [&] { return woken; });  // a driver that never answers, until the close wakes it
        return true;
    }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return waiting; });
    }
    // The callback passed to cancel is what releases the blocked binding.
    opener.cancel([&] {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
        wake.notify_all();
    });
    EXPECT_TRUE(opener.cancelled());
    EXPECT_FALSE(opener.finishWorker());
    // Events are handled in order, so seeing only 7 proves the worker posted nothing before it.
    Bus::postNumber<EVT_DRIVER_OPEN_DONE>(7);  // a marker behind anything the worker could have posted
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !done.values.empty(); }));
    EXPECT_EQ(done.values, std::vector<int>({7}));
}
