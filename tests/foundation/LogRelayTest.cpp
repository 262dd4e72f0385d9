// LogRelay: a worker thread's record reaches the installed target on that thread, before wxLogMessage
// returns (the main thread runs no loop here), and a forgotten target gets nothing more.
#include <gtest/gtest.h>

#include <thread>

#include <wx/log.h>

#include "foundation/LogRelay.h"
#include "foundation/MemoryCustomLog.h"
#include "support/WxTestApp.h"

namespace {
// Logs `text` on a new attached thread; returns how many records `target` held when the call returned.
size_t logOnWorker(const MemoryCustomLog& target, const char* text) {
    size_t seen = 0;
    std::thread worker([&] {
        LogRelay::attachThisThread();
        wxLogMessage("%s", text);
        seen = target.recordCount();
    });
    worker.join();
    return seen;
}
}  // namespace

TEST(LogRelay, AWorkerRecordIsDeliveredOnItsThreadAndStopsWithTheTarget) {
    testsupport::ensureApp();
    MemoryCustomLog target;
    LogRelay::setTarget(&target);
    EXPECT_EQ(logOnWorker(target, "from a worker"), 1u);
    ASSERT_EQ(target.records().size(), 1u);
    EXPECT_EQ(target.records()[0].msg, "from a worker");

    LogRelay::forget(&target);
    EXPECT_EQ(logOnWorker(target, "after forget"), 1u);
    testsupport::pumpPending();
}
