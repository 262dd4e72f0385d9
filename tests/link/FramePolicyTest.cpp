// The policies of a link's incoming frames, each a table of inputs and verdicts: what size each message type
// may carry (MessageSizeLimits), who may hold how much of the memory for partly received frames (FrameShares),
// and when a link is closed for its silence, for reading nothing, or for holding memory others wait for
// without coming on (LinkLiveness); which answers are owed to a request (OwedAnswers).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/FrameShares.h"
#include "link/LinkLiveness.h"
#include "link/Message.h"
#include "link/MessageSizeLimits.h"
#include "link/OwedAnswers.h"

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
struct OwedCase {
    const char* name;
    std::vector<uint8_t> sent;      // types of the messages sent to the server
    std::vector<uint8_t> answers;   // types of the answers that arrive, in order
    std::vector<bool> owed;         // whether each was owed
};
void PrintTo(const OwedCase& c, std::ostream* out) { *out << c.name; }
class Owed : public ::testing::TestWithParam<OwedCase> {};
}  // namespace

// Each request of the administration channel or of a list is owed one answer of its kind; no more.
TEST_P(Owed, EachRequestIsOwedOneAnswerOfItsKind) {
    const OwedCase& c = GetParam();
    OwedAnswers owed;
    for (uint8_t type : c.sent) owed.asked(type);
    std::vector<bool> got;
    for (uint8_t type : c.answers) got.push_back(owed.answered(type));
    EXPECT_EQ(got, c.owed);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Owed,
    ::testing::Values(
        OwedCase{"NobodyAskedForTheDocument", {}, {MSG_SERVER_ADMIN_REQUEST_ACK}, {false}},
        OwedCase{"TheDocumentAskedForOnce",
                 {MSG_SERVER_ADMIN_REQUEST},
                 {MSG_SERVER_ADMIN_REQUEST_ACK, MSG_SERVER_ADMIN_REQUEST_ACK},
                 {true, false}},
        OwedCase{"TwoRemoteCommands",
                 {MSG_REMOTE_EXEC_REQUEST, MSG_REMOTE_EXEC_REQUEST},
                 {MSG_REMOTE_EXEC_RESPONSE, MSG_REMOTE_EXEC_RESPONSE, MSG_REMOTE_EXEC_RESPONSE},
                 {true, true, false}},
        OwedCase{"EachListItsOwnAnswer",
                 {MSG_LIST_REVERSE_CLIENTS, MSG_SERVER_PING},
                 {MSG_LIST_IGNORED_DEVICES_ACK, MSG_LIST_REVERSE_CLIENTS_ACK},
                 {false, true}},
        OwedCase{"OtherTypesAreNeverOwed", {MSG_BIND_DEVICE}, {MSG_DEVICE_BIND_ACK, MSG_DRIVER_REPLY_19}, {false, false}}),
    [](const ::testing::TestParamInfo<OwedCase>& info) { return std::string(info.param.name); });

namespace {
constexpr uint64_t KiB = 1024;
struct ShareCase {
    const char* name;
    uint64_t held, want, used;
    FrameShares::Verdict verdict;
};
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }
class Shares : public ::testing::TestWithParam<ShareCase> {};
}  // namespace

// A pool of 1,000 KiB, 100 KiB free per link.
TEST_P(Shares, ALinkMayHoldItsFreeBytesAndWhatThePoolHasRoomFor) {
    const ShareCase& c = GetParam();
    const FrameShares shares({1000 * KiB, 100 * KiB, 50 * KiB});
    EXPECT_EQ(shares.judge(c.held * KiB, c.want * KiB, c.used * KiB), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Pool, Shares,
    ::testing::Values(
        ShareCase{"WithinItsFreeBytes", 0, 100, 1000, FrameShares::Verdict::Granted},
        ShareCase{"ALoneLinkTheWholePool", 0, 1100, 0, FrameShares::Verdict::Granted},
        ShareCase{"NobodyMoreThanThePool", 0, 1101, 0, FrameShares::Verdict::Waits},
        ShareCase{"AWholeFrameBesideAHolderOfALittle", 100, 1050, 50, FrameShares::Verdict::Granted},
        ShareCase{"MoreThanOthersLeave", 100, 1051, 50, FrameShares::Verdict::Waits},
        ShareCase{"GrowingWhereThePoolHasRoom", 200, 600, 400, FrameShares::Verdict::Granted},
        ShareCase{"ThePoolIsHeldByOthers", 150, 300, 950, FrameShares::Verdict::Waits},
        ShareCase{"ShrinkingIsAlwaysGranted", 900, 500, 1000, FrameShares::Verdict::Granted}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

namespace {
struct StandingCase {
    const char* name;
    uint64_t drawn;  // KiB of the pool
    bool waiting;
    size_t othersWaiting;
    uint64_t takenSince;  // KiB
    bool frameEnded;
    FrameShares::Standing standing;
};
void PrintTo(const StandingCase& c, std::ostream* out) { *out << c.name; }
class Standings : public ::testing::TestWithParam<StandingCase> {};
}  // namespace

// A holder must come on by 50 KiB (or end its frame) between looks while others wait; a waiter never stands
// in the way.
TEST_P(Standings, AHolderComesOnOrStandsInTheWayAndAWaiterNever) {
    const StandingCase& c = GetParam();
    const FrameShares shares({1000 * KiB, 100 * KiB, 50 * KiB});
    EXPECT_EQ(shares.stand(c.drawn * KiB, c.waiting, c.othersWaiting, c.takenSince * KiB, c.frameEnded), c.standing);
}

INSTANTIATE_TEST_SUITE_P(
    Pool, Standings,
    ::testing::Values(
        StandingCase{"NobodyWaits", 900, false, 0, 0, false, FrameShares::Standing::Clear},
        StandingCase{"DrawsNothing", 0, false, 3, 0, false, FrameShares::Standing::Clear},
        StandingCase{"AWaiterWaitsBecauseOthersHold", 900, true, 3, 0, false, FrameShares::Standing::Clear},
        StandingCase{"AHolderThatTrickles", 10, false, 1, 49, false, FrameShares::Standing::InTheWay},
        StandingCase{"AHolderThatSendsNothing", 900, false, 64, 0, false, FrameShares::Standing::InTheWay},
        StandingCase{"AHolderAtSpeed", 900, false, 1, 50, false, FrameShares::Standing::CameOn},
        StandingCase{"AHolderWhoseFrameEnded", 900, false, 1, 0, true, FrameShares::Standing::CameOn}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });

namespace {
struct LivenessCase {
    const char* name;
    int heardAgo;              // seconds
    int sendTookAgo;           // seconds; negative: no send under way
    int inTheWayAgo;           // seconds; negative: not in the way of a waiting link
    bool waitingForRoom;
    LinkLiveness::Verdict verdict;
};
void PrintTo(const LivenessCase& c, std::ostream* out) { *out << c.name; }
class Liveness : public ::testing::TestWithParam<LivenessCase> {};
}  // namespace

// A ping time-out of 10 s.
TEST_P(Liveness, ALinkIsClosedForItsSilenceForReadingNothingOrForHoldingWithoutProgress) {
    const LivenessCase& c = GetParam();
    const LinkLiveness::Clock::time_point now = LinkLiveness::Clock::now();
    LinkLiveness::Facts facts;
    facts.heard = now - std::chrono::seconds(c.heardAgo);
    facts.sending = c.sendTookAgo >= 0;
    facts.sendTook = now - std::chrono::seconds(std::max(0, c.sendTookAgo));
    facts.waitingForRoom = c.waitingForRoom;
    facts.inTheWay = c.inTheWayAgo >= 0;
    facts.inTheWaySince = now - std::chrono::seconds(std::max(0, c.inTheWayAgo));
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
                      LivenessCase{"AWaiterIsNeverClosedForItsWait", 30, -1, 30, true, LinkLiveness::Verdict::Alive},
                      LivenessCase{"InTheWayNotYetLong", 0, -1, 9, false, LinkLiveness::Verdict::Alive},
                      LivenessCase{"HoldingWithoutProgressForTheTimeOutTrickleOrNot", 0, -1, 10, false,
                                   LinkLiveness::Verdict::HoldsWithoutProgress}),
    [](const ::testing::TestParamInfo<LivenessCase>& info) { return std::string(info.param.name); });
