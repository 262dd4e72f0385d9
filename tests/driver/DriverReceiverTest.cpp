#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "driver/DriverChannelOpener.h"
#include "driver/DriverInstaller.h"
#include "driver/DriverReceiver.h"
#include "link/DataPathLoop.h"
#include "platform/SocketDriverUserClient.h"
#include "support/LogCapture.h"
#include "support/SimProcess.h"
#include "support/WxTestApp.h"

namespace {

using namespace std::chrono_literals;

// Records what the receiver hands over, from its reading thread.
class RecordingSink : public DriverReceiver::Sink {
public:
    struct Seen {
        uint8_t type;
        uint32_t address;
        uint32_t dataLen;
        bool operator==(const Seen& o) const { return type == o.type && address == o.address && dataLen == o.dataLen; }
    };
    void received(MessagePtr message) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(Seen{message->type, message->address, message->dataLen});
        changed.notify_all();
    }
    void loopReceiving(bool on) override {
        std::lock_guard<std::mutex> lock(mutex);
        loopSwitches.push_back(on);
    }
    bool stallCleared() override { return true; }
    bool stalled() const override { return false; }
    void receiveEnded() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++ends;
        changed.notify_all();
    }
    bool waitSeen(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return seen.size() >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::vector<bool> loopSwitches;
    int ends = 0;
};

}  // namespace

// On the receive thread and on the loop alike: a message the buffer cannot hold is dropped with a line, the
// next one is handed over whole and as the driver sent it (the bridge restores addresses, not the receiver),
// and the close ends the reading with the driver's buffer given back.
TEST(DriverReceiverTest, EachMessageIsHandedOverWholeAndOneTooLargeForTheBufferIsDropped) {
    testsupport::ensureApp();
    for (const bool onLoop : {false, true}) {
        SCOPED_TRACE(onLoop ? "on the loop" : "on the receive thread");
        LogCapture log;
        SimProcess sim;
        ASSERT_TRUE(sim.ready());
        DataPathLoop loop;
        if (onLoop) {
            ASSERT_TRUE(loop.start());
        }
        SocketDriverUserClient userClient(sim.socketPath());
        DriverChannelOpener opener(userClient);
        ASSERT_TRUE(opener.open(DriverInstaller::driverClassName));
        std::atomic<bool> stopping{false};
        RecordingSink sink;
        {
            DriverReceiver receiver(sink, userClient, stopping);
            receiver.useDataLoop(onLoop ? &loop : nullptr);
            ASSERT_TRUE(receiver.start(4096));
            sim.command("raw 13 4 8000");
            sim.command("request 4 13 100");
            sim.command("request 5 14 3000");
            ASSERT_TRUE(sink.waitSeen(2));
            EXPECT_TRUE(log.contains("larger than the 4096-byte receive buffer was dropped"));
            stopping = true;
            if (!onLoop) sim.command("request 4 13 1");  // wakes the thread's wait, as the hub logout's answer does
            receiver.stop();
            sink.seen.resize(2);
            EXPECT_EQ(sink.seen, std::vector<RecordingSink::Seen>({{13, 4, 100}, {14, 5, 3000}}));
            EXPECT_EQ(sink.loopSwitches, onLoop ? std::vector<bool>{true} : std::vector<bool>{});
        }
        EXPECT_EQ(sink.ends, onLoop ? 0 : 1);  // the thread's end is told; the loop's reading ends with the close
        ASSERT_TRUE(sim.waitRecords("SELECTOR 7"));  // the receive buffer given back
        if (onLoop) loop.stop();
        userClient.closeService();
    }
}
