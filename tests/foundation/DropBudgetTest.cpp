// What a peer makes its reader throw away is bounded: a burst passes, then the budget refills at its rate;
// a drop beyond it puts the budget in debt for as long as the refill of that debt takes. A drop costs its
// bytes and a small cost per message: a server that sends now and then a message of a newer kind spends
// next to nothing, one that floods small junk is held back all the same.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/DropBudget.h"

using namespace std::chrono_literals;
using Clock = DropBudget::Clock;

namespace {
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

TEST(DropBudget, ABurstPassesThenTheDebtLastsUntilItHasRefilled) {
    DropBudget budget({1000, 100, 10});  // 1,000 bytes at once, 100 a second, 10 more a drop
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(budget.charge(90, start)) << i;
    EXPECT_FALSE(budget.inDebt());
    EXPECT_EQ(budget.pauseLeft(start), Clock::duration::zero()) << "the whole burst spent, not beyond";
    EXPECT_TRUE(budget.charge(40, start)) << "the drop that goes into debt says so";
    EXPECT_FALSE(budget.charge(40, start)) << "once";
    EXPECT_TRUE(budget.inDebt());
    EXPECT_NEAR(seconds(budget.pauseLeft(start)), 1.0, 1e-6);
    EXPECT_NEAR(seconds(budget.pauseLeft(start + 400ms)), 0.6, 1e-6);
    EXPECT_TRUE(budget.inDebt());
    EXPECT_EQ(budget.pauseLeft(start + 1s), Clock::duration::zero());
    EXPECT_FALSE(budget.inDebt()) << "refilled: the pause is over";
    // Each drop costs its bytes and 10 more: 10 drops of 1 byte are 110 bytes.
    for (int i = 0; i < 10; ++i) budget.charge(1, start + 1s);
    EXPECT_NEAR(seconds(budget.pauseLeft(start + 1s)), 1.1, 1e-6);
}

TEST(DropBudget, AQuietPeerHasItsWholeBurstAgainAndNoMore) {
    DropBudget budget({1000, 100, 0});
    const Clock::time_point start = Clock::now();
    budget.charge(600, start);
    budget.charge(400, start + 1h);  // refilled long ago: the burst, not more
    EXPECT_FALSE(budget.charge(600, start + 1h));
    EXPECT_TRUE(budget.charge(1, start + 1h));
    // A time before the last one (another thread's clock read) refills nothing and takes nothing back.
    EXPECT_GT(budget.pauseLeft(start + 1h - 1s), Clock::duration::zero());
    EXPECT_EQ(budget.pauseLeft(start + 1h + 20ms), Clock::duration::zero());
}

// What a server link's budget makes of a steady stream of drops: `perSecond` drops (0: all at once) of `bytes`
// each for `seconds`. Whether, and after how long, the link pauses, and how long the pause then lasts.
struct DropStream {
    const char* name;
    double perSecond;
    size_t bytes;
    double seconds;
    double pausesAfter;  // seconds into the stream of the drop that took the budget into debt; < 0: never
    double pauseLeft;    // the pause left at the stream's end (0: none)
};
static void PrintTo(const DropStream& c, std::ostream* out) { *out << c.name; }

class ServerLinkDrops : public ::testing::TestWithParam<DropStream> {};

TEST_P(ServerLinkDrops, PauseOnlyWhatFloods) {
    const DropStream& s = GetParam();
    DropBudget budget(DropBudget::serverLink);
    const Clock::time_point start = Clock::now();
    const long count = s.perSecond > 0 ? std::lround(s.perSecond * s.seconds) : std::lround(s.seconds);
    double pausedAt = -1;
    Clock::time_point end = start;
    for (long i = 0; i < count; ++i) {
        end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.perSecond > 0 ? i / s.perSecond : 0));
        if (budget.charge(s.bytes, end) && pausedAt < 0) pausedAt = seconds(end - start);
    }
    if (s.pausesAfter < 0) {
        EXPECT_LT(pausedAt, 0) << "paused after " << pausedAt << " s";
    } else {
        ASSERT_GE(pausedAt, 0) << "never paused";
        EXPECT_NEAR(pausedAt, s.pausesAfter, 0.02 * s.pausesAfter + 0.01);
    }
    EXPECT_NEAR(seconds(budget.pauseLeft(end)), s.pauseLeft, 0.02 * s.pauseLeft + 0.01);
}

// 16 MiB at once, 4 MiB a second, 1 KiB a drop besides its bytes.
INSTANTIATE_TEST_SUITE_P(
    DropBudget, ServerLinkDrops,
    ::testing::Values(
        // A newer server's small messages of a kind this client does not know (41 bytes a frame): 1,000 a
        // second cost 1 MiB a second, a quarter of the refill, and never pause the good server's link.
        DropStream{"AThousandSmallUnknownMessagesASecondNeverPause", 1000, 41, 120, -1, 0},
        DropStream{"ThreeThousandASecondNeitherPause", 3000, 41, 120, -1, 0},
        // A released device's answers in flight: 900 of 16 KiB at once pass.
        DropStream{"AReleasedDevicesAnswersInFlightPass", 0, 16 * 1024, 900, -1, 0},
        // Bare 33-byte headers as fast as a peer can send them: 15,873 pass, then the link pauses; 100,000
        // of them hold it for 21 s.
        DropStream{"AFloodOfBareHeadersPausesAtOnce", 0, 33, 100000, 0, 21.2},
        // Records of devices beyond the cap (532 bytes) at 10,000 a second: the burst lasts 1.48 s, and 3 s of
        // them hold the link for 4.1 s more.
        DropStream{"RecordsBeyondTheCapPauseAfterTheBurst", 10000, 532, 3, 1.476, 4.13},
        // 4 KiB of junk 1,000 times a second (5.1 MB a second with the cost per drop) outruns the refill by
        // 0.9 MB a second: the burst lasts 18 s.
        DropStream{"JunkJustOverTheRefillPausesOnceTheBurstIsSpent", 1000, 4096, 30, 18.12, 2.62}),
    [](const ::testing::TestParamInfo<DropStream>& info) { return std::string(info.param.name); });
