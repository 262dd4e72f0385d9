// A link's events to the main thread are bounded: past the limit a post waits for the main thread to make
// room, and is refused when none comes in time or the owner stops.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/PostBudget.h"
#include "foundation/QualifiedAddressPayload.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
struct Counter : wxEvtHandler {
    Counter() { Bus::bind<EVT_PERFORM_USE_DEVICE>(this, &Counter::on); }
    ~Counter() override { Bus::unbind<EVT_PERFORM_USE_DEVICE>(this, &Counter::on); }
    void on(wxThreadEvent& event) {
        event.Skip();
        ++handled;
    }
    std::atomic<int> handled{0};
};
}  // namespace

TEST(PostBudget, WaitsForRoomAndRefusesWhenNoneComesOrItStops) {
    testsupport::ensureApp();
    testsupport::pumpPending();
    Counter counter;
    PostBudget budget(3, 300ms);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(budget.post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(i, 1)));
    EXPECT_EQ(budget.waiting(), 3u);
    EXPECT_FALSE(budget.post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(9, 1))) << "no room came";
    testsupport::pumpPending();
    EXPECT_EQ(counter.handled, 3);
    EXPECT_EQ(budget.waiting(), 0u);

    // A poster on another thread is held back until the main thread handles the events, not refused.
    PostBudget patient(2, 20s);
    std::atomic<int> posted{0};
    std::thread poster([&] {
        for (uint32_t i = 0; i < 50; ++i)
            if (patient.post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(i, 2))) ++posted;
    });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return posted == 50 && patient.waiting() == 0; }, 20s));
    poster.join();
    EXPECT_EQ(counter.handled, 53);

    for (uint32_t i = 0; i < 2; ++i) patient.post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(i, 3));
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        patient.stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(patient.post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(5, 3)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "stop() ends the wait";
    stopper.join();
    testsupport::pumpPending();
}
