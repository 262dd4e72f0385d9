// The policies of a link's incoming frames, each a table of inputs and verdicts: what size each message type
// may carry (MessageSizeLimits), who may hold how much of the memory for partly received frames (FrameShares),
// and when a link is closed for its silence, for reading nothing, or for holding its share (LinkLiveness).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link/FrameShares.h"
#include "link/LinkLiveness.h"
#include "link/Message.h"
#include "link/MessageSizeLimits.h"

using namespace std::chrono_literals;

namespace {
struct SizeCase {
    const char* name;
    uint8_t type;
    bool boundDevice;
    uint32_t maxDataLen;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
class MessageSizes : public ::testing::TestWithParam<SizeCase> {};
}  // namespace

TEST_P(MessageSizes, EachTypeCarriesWhatItsLayoutGivesIt) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(MessageSizeLimits::maxDataLen(c.type, c.boundDevice), c.maxDataLen);
}

INSTANTIATE_TEST_SUITE_P(
    Types, MessageSizes,
    ::testing::Values(SizeCase{"DeviceRecord", MSG_DEVICE_INFO, false, 4096},
                      SizeCase{"LoginAnswer", MSG_SERVER_LOGIN_ACK, false, 4096},
                      SizeCase{"ConfigurationRecord", MSG_SERVER_CONFIG_CHANGE, false, 4096},
                      SizeCase{"PingAnswer", MSG_SERVER_PING_ACK, false, 4096},
                      SizeCase{"ClientPing", MSG_CLIENT_PING, false, 4096},
                      SizeCase{"UnbindAnswer", MSG_DEVICE_UNBIND_ACK, true, 4096},
                      SizeCase{"TypeNobodyHandles", 250, true, 4096},
                      SizeCase{"ClientMessage", MSG_CLIENT_MESSAGE, false, 64 * 1024},
                      SizeCase{"ServerNotice", MSG_SERVER_MESSAGE, false, 64 * 1024},
                      SizeCase{"ListOfIgnoredDevices", MSG_LIST_IGNORED_DEVICES_ACK, false, 1024 * 1024},
                      SizeCase{"BindAnswerWithItsProductName", MSG_DEVICE_BIND_ACK, false, 128 * 1024},
                      SizeCase{"AdministrationDocument", MSG_SERVER_ADMIN_REQUEST_ACK, false, 2 * 1024 * 1024},
                      SizeCase{"RemoteCommandAnswer", MSG_REMOTE_EXEC_RESPONSE, false, 2 * 1024 * 1024},
                      SizeCase{"UsbAnswerOfABoundDevice", MSG_DRIVER_REPLY_19, true, 52428800 - 33},
                      SizeCase{"IsochronousAnswerOfABoundDevice", MSG_ISO_TRANSFER_V2_ACK, true, 52428800 - 33},
                      SizeCase{"ControlAnswerOfABoundDevice", MSG_CTRL_TRANSFER_ACK, true, 52428800 - 33},
                      SizeCase{"UsbAnswerOfAnotherDevice", MSG_DRIVER_REPLY_19, false, 64 * 1024 - 33}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

namespace {
constexpr uint64_t KiB = 1024;
struct ShareCase {
    const char* name;
    uint64_t held, want, used;
    size_t drawing;
    FrameShares::Verdict verdict;
};
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }
class Shares : public ::testing::TestWithParam<ShareCase> {};
}  // namespace

// A pool of 1,000 KiB, 100 KiB free per link.
TEST_P(Shares, ALinkMayHoldItsFreeBytesAndItsShareOfThePool) {
    const ShareCase& c = GetParam();
    const FrameShares shares({1000 * KiB, 100 * KiB});
    EXPECT_EQ(shares.judge(c.held * KiB, c.want * KiB, c.used * KiB, c.drawing), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Pool, Shares,
    ::testing::Values(
        ShareCase{"WithinItsFreeBytes", 0, 100, 1000, 10, FrameShares::Verdict::Granted},
        ShareCase{"ALoneLinkTheWholePool", 0, 1100, 0, 0, FrameShares::Verdict::Granted},
        ShareCase{"ALoneLinkNoMore", 0, 1101, 0, 0, FrameShares::Verdict::WaitsAtShare},
        ShareCase{"ItsShareAmongFour", 100, 350, 750, 3, FrameShares::Verdict::Granted},
        ShareCase{"OverItsShareAmongFour", 100, 351, 750, 3, FrameShares::Verdict::WaitsAtShare},
        ShareCase{"GrowingWithinItsShare", 200, 300, 400, 4, FrameShares::Verdict::Granted},
        ShareCase{"ThePoolIsHeldByOthersOverTheirShare", 150, 300, 950, 2, FrameShares::Verdict::Waits},
        ShareCase{"ShrinkingIsAlwaysGranted", 900, 500, 1000, 5, FrameShares::Verdict::Granted}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

namespace {
struct LivenessCase {
    const char* name;
    int heardAgo;              // seconds
    int sendTookAgo;           // seconds; negative: no send under way
    int atShareAgo;            // seconds; negative: not waiting at its share
    bool waitingForRoom;
    LinkLiveness::Verdict verdict;
};
void PrintTo(const LivenessCase& c, std::ostream* out) { *out << c.name; }
class Liveness : public ::testing::TestWithParam<LivenessCase> {};
}  // namespace

// A ping time-out of 10 s.
TEST_P(Liveness, ALinkIsClosedForItsSilenceForReadingNothingOrForHoldingItsShare) {
    const LivenessCase& c = GetParam();
    const LinkLiveness::Clock::time_point now = LinkLiveness::Clock::now();
    LinkLiveness::Facts facts;
    facts.heard = now - std::chrono::seconds(c.heardAgo);
    facts.sending = c.sendTookAgo >= 0;
    facts.sendTook = now - std::chrono::seconds(std::max(0, c.sendTookAgo));
    facts.waitingForRoom = c.waitingForRoom;
    facts.atShare = c.atShareAgo >= 0;
    facts.atShareSince = now - std::chrono::seconds(std::max(0, c.atShareAgo));
    EXPECT_EQ(LinkLiveness::judge(facts, now, 10s), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Liveness,
    ::testing::Values(LivenessCase{"HeardAndNoSend", 9, -1, -1, false, LinkLiveness::Verdict::Alive},
                      LivenessCase{"SilentForTheTimeOut", 10, -1, -1, false, LinkLiveness::Verdict::Silent},
                      LivenessCase{"ASendTheServerTakesFrom", 1, 9, -1, false, LinkLiveness::Verdict::Alive},
                      LivenessCase{"ASendNothingIsTakenOfWhileItPings", 0, 10, -1, false,
                                   LinkLiveness::Verdict::NotReading},
                      LivenessCase{"SilentAndNotReadingIsSilent", 12, 12, -1, false, LinkLiveness::Verdict::Silent},
                      LivenessCase{"NotReadWhileItWaitsForMemoryIsNotSilence", 30, -1, -1, true,
                                   LinkLiveness::Verdict::Alive},
                      LivenessCase{"HoldingItsShareNotYetLong", 30, -1, 9, true, LinkLiveness::Verdict::Alive},
                      LivenessCase{"WaitingForMoreThanItsShareForTheTimeOut", 30, -1, 10, true,
                                   LinkLiveness::Verdict::HoldsItsShare},
                      LivenessCase{"HoldingItsShareWhileOthersWaitTrickleOrNot", 0, -1, 10, false,
                                   LinkLiveness::Verdict::HoldsItsShare}),
    [](const ::testing::TestParamInfo<LivenessCase>& info) { return std::string(info.param.name); });
