// Hook lanes: one device's hooks run in order, one at a time, while other devices' hooks (and the use
// requests waiting for them) go on beside a hook that sleeps; the number of hooks running at once is capped.
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "support/BusRecorder.h"
#include "UseTestHost.h"
#include "core/DeviceUsage.h"
#include "foundation/BindAckEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/StartedTimers.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;
using testsupport::pumpUntil;
using testsupport::readFile;

namespace {
// Paths and shell snippets of one test's directory.
struct HookFiles {
    std::string path(const std::string& name) const { return "'" + dir.file(name) + "'"; }
    std::string append(const std::string& word, const std::string& file) const {
        return "echo " + word + " >> " + path(file);
    }
    // Blocks until the test creates the file "go" (or the runner's time limit ends the command).
    std::string waitForGo() const { return "while [ ! -e " + path("go") + " ]; do sleep 0.01; done"; }
    void go() const { testsupport::writeFile(dir.file("go"), ""); }
    bool exists(const std::string& name) const { return access(dir.file(name).c_str(), F_OK) == 0; }
    std::string text(const std::string& name) const { return readFile(dir.file(name)); }

    testsupport::TempDir dir;
};
}  // namespace

TEST(HookLane, ASleepingLaneHoldsUpOnlyItsOwnJobs) {
    testsupport::ensureApp();
    HookFiles files;
    HookRunner runner(10s);
    std::atomic<bool> secondFollowed{false}, otherFollowed{false};  // set on a worker thread
    ASSERT_TRUE(runner.submit({{{"k", files.append("one", "a") + "; " + files.waitForGo() + "; " +
                                          files.append("one-end", "a")}},
                               nullptr, 1}));
    ASSERT_TRUE(runner.submit({{{"k", files.append("two", "a")}}, [&] { secondFollowed = true; }, 1}));
    ASSERT_TRUE(runner.submit({{{"k", files.append("other", "b")}}, [&] { otherFollowed = true; }, 2}));
    ASSERT_TRUE(pumpUntil([&] { return otherFollowed.load(); }));
    EXPECT_EQ(files.text("b"), "other\n");
    ASSERT_TRUE(pumpUntil([&] { return files.text("a") == "one\n"; }));
    EXPECT_FALSE(secondFollowed);
    // lane 1: one running, one waiting; lane 2's job leaves the count just after its follow-up ran
    EXPECT_TRUE(pumpUntil([&] { return runner.busyCount() == 2u; })) << runner.busyCount();

    files.go();
    ASSERT_TRUE(pumpUntil([&] { return runner.busyCount() == 0; }));
    EXPECT_TRUE(secondFollowed);
    EXPECT_EQ(files.text("a"), "one\none-end\ntwo\n");
}

TEST(HookLane, AtMostMaxWorkersHooksRunAtOnce) {
    testsupport::ensureApp();
    HookFiles files;
    HookRunner runner(10s, 256, 2);
    for (uint64_t lane = 1; lane <= 3; ++lane) {
        const std::string name = "started" + std::to_string(lane);
        ASSERT_TRUE(runner.submit({{{"k", "touch " + files.path(name) + "; " + files.waitForGo()}}, nullptr, lane}));
    }
    EXPECT_EQ(runner.workerCount(), 2u);  // workers start within submit(): the third job has none
    ASSERT_TRUE(pumpUntil([&] { return files.exists("started1") && files.exists("started2"); }));
    // Both workers now wait for "go", so the third job cannot have started.
    EXPECT_FALSE(files.exists("started3"));
    EXPECT_EQ(runner.busyCount(), 3u);
    EXPECT_EQ(runner.workerCount(), 2u);
    files.go();
    ASSERT_TRUE(pumpUntil([&] { return runner.busyCount() == 0; }));
    EXPECT_TRUE(files.exists("started3"));
}

TEST(HookLane, ShutdownKillsTheHooksOfEveryLane) {
    testsupport::ensureApp();
    HookFiles files;
    HookRunner runner(60s);
    bool followed = false;
    for (uint64_t lane = 1; lane <= 3; ++lane) {
        const std::string name = "started" + std::to_string(lane);
        ASSERT_TRUE(runner.submit({{{"k", "touch " + files.path(name) + "; sleep 30"}}, [&] { followed = true; }, lane}));
    }
    ASSERT_TRUE(pumpUntil([&] { return files.exists("started1") && files.exists("started2") && files.exists("started3"); }));
    const auto start = std::chrono::steady_clock::now();
    runner.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(runner.busyCount(), 0u);
    testsupport::pumpPending();
    EXPECT_FALSE(followed);
}

// Device 7's after-bind hook sleeps. Device 8's before-bind hook and use request still go out at once;
// device 7's stop request waits for its own after-bind hook and its before-unbind hook.
TEST(HookLane, ASleepingHookOfOneDeviceDelaysNeitherAnotherDeviceNorItsUseRequest) {
    testsupport::ensureApp();
    HookFiles files;
    UseTestHost host;
    testsupport::StartedTimers timers;
    DeviceUsage usage{host, timers, 40ms, 10s};
    usage.useFlow().bindEvents();
    BusRecorder bus({EVT_PERFORM_USE_DEVICE, EVT_PERFORM_STOP_USING_DEVICE});
    host.addServer(1);
    host.addDevice(1, 7, 3, true);
    host.addDevice(1, 8);
    host.app.set("/Events/onClientAfterBind.1234.5678.7.SN1",
                 files.append("afterBind", "seven") + "; " + files.waitForGo() + "; " + files.append("afterBindEnd", "seven"));
    host.app.set("/Events/onClientBeforeUnbind.1234.5678.7.SN1", files.append("beforeUnbind", "seven"));
    host.app.set("/Events/onClientBeforeBind.1234.5678.8.SN1", files.append("beforeBind", "eight"));

    Bus::post<EVT_BIND_ACK>(BindAckEvent(7, 1, 0));
    ASSERT_TRUE(pumpUntil([&] { return files.text("seven") == "afterBind\n"; }));
    Bus::post<EVT_REQUEST_STOP_USING_DEVICE>(QualifiedAddressPayload(7, 1));
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(8, 1));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return bus.count(EVT_PERFORM_USE_DEVICE) == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);  // a command waits 3 s for its outcome
    EXPECT_EQ(bus.payloads<EVT_PERFORM_USE_DEVICE>()[0].address, 8u);
    EXPECT_EQ(files.text("eight"), "beforeBind\n");
    EXPECT_EQ(files.text("seven"), "afterBind\n");  // still asleep
    EXPECT_EQ(bus.count(EVT_PERFORM_STOP_USING_DEVICE), 0u);

    files.go();
    ASSERT_TRUE(pumpUntil([&] { return bus.count(EVT_PERFORM_STOP_USING_DEVICE) == 1; }));
    EXPECT_EQ(files.text("seven"), "afterBind\nafterBindEnd\nbeforeUnbind\n");
    EXPECT_EQ(bus.payloads<EVT_PERFORM_STOP_USING_DEVICE>()[0].address, 7u);
    usage.useFlow().unbindEvents();
    usage.shutdown();
}
