// A link's keep-alive, against a stand-in link on a timer service of its own: at the end of each ping interval
// it pings a link that lives, and asks for the close of one that is silent or reads nothing for the ping
// time-out, or whose server has gone while its frame waits for memory, with that reason's line and no ping; a
// stopped keep-alive has no timer left; a server's ping is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "link/LinkKeepAlive.h"
#include "foundation/TimerService.h"
#include "link/Message.h"
#include "support/ChildProcess.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {

constexpr uint16_t kLinkId = 7;

// The keep-alive's link: records what is sent and the close requests; its frame and send stand as set.
class StandInLink : public LinkKeepAlive::Link {
public:
    StandInLink() { linkFlags.connectionId = kLinkId; }

    bool tx(MessagePtr message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(message ? message->type : -1);
        changed_.notify_all();
        return true;
    }
    void requestClose() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++closeRequests_;
        changed_.notify_all();
    }
    const LinkFlags& flags() const override { return linkFlags; }
    SharedFrameBudget::Account::Wait frameWait() const override { return frame; }
    bool peerGone() const override { return gone; }
    wxString getServerName() const override { return "stand-in"; }

    // Waits (at most 10 s) until `count` messages were sent.
    bool waitSent(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return sent_.size() >= count; });
    }
    // Waits (at most 10 s) until a close was asked for.
    bool waitClose() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return closeRequests_ > 0; });
    }
    std::vector<int> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    int closeRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closeRequests_;
    }

    LinkFlags linkFlags;
    SharedFrameBudget::Account::Wait frame;
    bool gone = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> sent_;
    int closeRequests_ = 0;
};

struct Fixture {
    Fixture(long interval, long timeout) {
        testsupport::ensureApp();
        app.set("/Transport/PingInterval", interval);
        app.set("/Transport/PingTimeout", timeout);
        timers.start();
    }
    FakeApplication app;
    LogCapture log;
    StandInLink link;
    TimerService timers;
};

// What the link shows at the first check, with a time-out of 0 s (every reason is over it at once) or of
// `timeout`.
struct CloseCase {
    const char* name;
    void (*arrange)(StandInLink& link);
    const char* line;
    long timeout = 0;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class KeepAliveClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(KeepAliveClose, AsksForTheCloseWithItsLineAndPingsNoMore) {
    Fixture f(1, GetParam().timeout);
    GetParam().arrange(f.link);
    // The row's time-out, given to the keep-alive itself (0 s is one the configuration does not take: it must
    // exceed the period).
    LinkKeepAlive keepAlive(f.link, f.timers, LinkKeepAlive::Timing{1, int(GetParam().timeout)});
    keepAlive.start();
    ASSERT_TRUE(f.link.waitClose());
    EXPECT_TRUE(f.log.waitFor(GetParam().line)) << GetParam().line;
    ASSERT_TRUE(testsupport::waitFor([&] { return f.timers.count() == 0; }, 10s)) << "no check after the close";
    EXPECT_EQ(f.link.closeRequests(), 1);
    EXPECT_TRUE(f.link.sent().empty()) << "no ping to a link being closed";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, KeepAliveClose,
    ::testing::Values(
        CloseCase{"Silent", [](StandInLink&) {}, "Server ping timeout, shutting down connection 7..."},
        // While its frame waits for memory the link is not read: its silence is not judged, its send is.
        CloseCase{"ReadsNothing",
                  [](StandInLink& link) {
                      link.frame.waiting = true;
                      link.linkFlags.noteSendProgress();
                  },
                  "Server reads nothing of what the client sends for 0 s, shutting down connection 7..."},
        // Heard a moment ago, its send taken, but its server has gone while its frame waits: closed at the first
        // check, long before the time-out.
        CloseCase{"GoneWhileItWaits",
                  [](StandInLink& link) {
                      link.linkFlags.noteArrival();
                      link.frame.waiting = true;
                      link.gone = true;
                  },
                  "Server's link ended while its frame waited for memory, shutting down connection 7...", 600}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST(LinkKeepAlive, ALinkThatLivesIsPingedAtTheEndOfEachInterval) {
    Fixture f(1, 600);
    LinkKeepAlive keepAlive(f.link, f.timers, &f.app);
    keepAlive.start();
    ASSERT_TRUE(f.link.waitSent(2));
    keepAlive.stop();
    EXPECT_EQ(f.timers.count(), 0u);
    EXPECT_EQ(f.link.sent(), (std::vector<int>{MSG_SERVER_PING, MSG_SERVER_PING}));
    EXPECT_EQ(f.link.closeRequests(), 0);
}

TEST(LinkKeepAlive, AStoppedKeepAliveHasNoTimerAndStartsNoMore) {
    Fixture f(1, 600);
    LinkKeepAlive keepAlive(f.link, f.timers, &f.app);
    keepAlive.start();
    EXPECT_EQ(f.timers.count(), 1u);
    keepAlive.stop();
    EXPECT_EQ(f.timers.count(), 0u);
    keepAlive.start();
    EXPECT_EQ(f.timers.count(), 0u);
    keepAlive.stop();
}

TEST(LinkKeepAlive, AServersPingIsAnswered) {
    Fixture f(1, 600);
    LinkKeepAlive keepAlive(f.link, f.timers, &f.app);
    keepAlive.take(Message::allocate(MSG_CLIENT_PING, 0));
    EXPECT_EQ(f.link.sent(), (std::vector<int>{MSG_CLIENT_PING_ACK}));
}

}  // namespace
