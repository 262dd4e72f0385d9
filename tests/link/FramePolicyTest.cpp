// The policies of a link's incoming frames, each a table of inputs and verdicts: what size each message type
// may carry, and what a link lets it carry from what it knows of it (MessageSizeLimits), who may hold how
// much of the memory for partly received frames, who is granted next and whose frame is overdue
// (FrameShares, its state stepped through a script of asks and times), and when a link is closed for its
// silence, for reading nothing, or for its server gone while its frame waits (LinkLiveness); which answers
// are owed to a request (OwedAnswers).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "link/FrameShares.h"
#include "link/LinkLiveness.h"
#include "link/Message.h"
#include "link/MessageSizeLimits.h"
#include "link/OwedAnswers.h"

using namespace std::chrono_literals;

namespace {
// What is known of a message on its link: nothing, its device bound through the link, it answers a request
// sent, or both.
constexpr MessageSizeLimits::Standing none{}, bound{true, false}, owed{false, true}, both{true, true};
struct SizeCase {
    const char* name;
    uint8_t type;
    MessageSizeLimits::Standing standing;
    uint32_t maxDataLen;  // what its type may carry (for its device's standing)
    uint32_t admitted;    // what its link lets it carry
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
class MessageSizes : public ::testing::TestWithParam<SizeCase> {};
}  // namespace

// An answer to a request may carry what its type may only when the request was sent; a USB answer only for a
// device bound through the link; every other type what its layout gives it, whatever is known of it.
TEST_P(MessageSizes, EachTypeCarriesWhatItsLayoutGivesIt) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(MessageSizeLimits::maxDataLen(c.type, c.standing.boundDevice), c.maxDataLen);
    EXPECT_EQ(MessageSizeLimits::admittedDataLen(c.type, c.standing), c.admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Types, MessageSizes,
    ::testing::Values(SizeCase{"DeviceRecord", MSG_DEVICE_INFO, none, 4096, 4096},
                      SizeCase{"LoginAnswer", MSG_SERVER_LOGIN_ACK, none, 4096, 4096},
                      SizeCase{"ConfigurationRecord", MSG_SERVER_CONFIG_CHANGE, none, 4096, 4096},
                      SizeCase{"PingAnswer", MSG_SERVER_PING_ACK, none, 4096, 4096},
                      SizeCase{"ClientPing", MSG_CLIENT_PING, none, 4096, 4096},
                      SizeCase{"UnbindAnswer", MSG_DEVICE_UNBIND_ACK, both, 4096, 4096},
                      SizeCase{"TypeNobodyHandles", 250, both, 4096, 4096},
                      SizeCase{"ClientMessage", MSG_CLIENT_MESSAGE, none, 64 * 1024, 64 * 1024},
                      SizeCase{"ServerNotice", MSG_SERVER_MESSAGE, both, 64 * 1024, 64 * 1024},
                      SizeCase{"ListOfIgnoredDevices", MSG_LIST_IGNORED_DEVICES_ACK, owed, 1024 * 1024, 1024 * 1024},
                      SizeCase{"ListOfIgnoredDevicesNobodyAskedFor", MSG_LIST_IGNORED_DEVICES_ACK, bound, 1024 * 1024, 4096},
                      SizeCase{"ListOfReverseClients", MSG_LIST_REVERSE_CLIENTS_ACK, both, 1024 * 1024, 1024 * 1024},
                      SizeCase{"BindAnswerWithItsProductName", MSG_DEVICE_BIND_ACK, none, 128 * 1024, 128 * 1024},
                      SizeCase{"AdministrationDocument", MSG_SERVER_ADMIN_REQUEST_ACK, owed, 2 * 1024 * 1024, 2 * 1024 * 1024},
                      SizeCase{"AdministrationDocumentNobodyAskedFor", MSG_SERVER_ADMIN_REQUEST_ACK, none, 2 * 1024 * 1024, 4096},
                      SizeCase{"RemoteCommandAnswer", MSG_REMOTE_EXEC_RESPONSE, owed, 2 * 1024 * 1024, 2 * 1024 * 1024},
                      SizeCase{"RemoteCommandAnswerNobodyAskedFor", MSG_REMOTE_EXEC_RESPONSE, bound, 2 * 1024 * 1024, 4096},
                      SizeCase{"UsbAnswerOfABoundDevice", MSG_DRIVER_REPLY_19, bound, 52428800 - 33, 52428800 - 33},
                      SizeCase{"IsochronousAnswerOfABoundDevice", MSG_ISO_TRANSFER_V2_ACK, bound, 52428800 - 33, 52428800 - 33},
                      SizeCase{"ControlAnswerOfABoundDevice", MSG_CTRL_TRANSFER_ACK, both, 52428800 - 33, 52428800 - 33},
                      SizeCase{"UsbAnswerOfAnotherDevice", MSG_DRIVER_REPLY_19, owed, 64 * 1024 - 33, 64 * 1024 - 33}),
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
using Id = FrameShares::Id;
constexpr Id A = 1, B = 2, C = 3;

// One step of a pool's script: at `ms` from the start, link `link` asks to hold `kib` KiB in all (the result
// {link} granted, {} waits), holds `kib` KiB now (a frame ended), has taken in `kib` KiB in all, or leaves; or
// the waiting links are granted (the result: those granted, in order), or the holders are judged (those found
// overdue), or the next due time is asked (the result: {ms}, or {} for none), or whether link `link` waits
// unread is looked at (the result: {ms since it waits}, or {} when it is read).
struct Step {
    enum Op { Ask, Hold, Took, Leave, Grant, Judge, NextDue, WaitOf } op;
    int ms;
    Id link;
    uint64_t kib;
    std::vector<uint64_t> result;
};
Step ask(int ms, Id link, uint64_t kib, bool granted) { return {Step::Ask, ms, link, kib, granted ? std::vector<uint64_t>{link} : std::vector<uint64_t>{}}; }
Step hold(int ms, Id link, uint64_t kib) { return {Step::Hold, ms, link, kib, {}}; }
Step took(int ms, Id link, uint64_t kib) { return {Step::Took, ms, link, kib, {}}; }
Step leave(int ms, Id link) { return {Step::Leave, ms, link, 0, {}}; }
Step grant(int ms, std::vector<uint64_t> granted) { return {Step::Grant, ms, 0, 0, std::move(granted)}; }
Step judge(int ms, std::vector<uint64_t> overdue) { return {Step::Judge, ms, 0, 0, std::move(overdue)}; }
Step nextDue(int ms, std::vector<uint64_t> dueMs) { return {Step::NextDue, ms, 0, 0, std::move(dueMs)}; }
Step waitOf(int ms, Id link, std::vector<uint64_t> sinceMs) { return {Step::WaitOf, ms, link, 0, std::move(sinceMs)}; }

// A pool of 1,000 KiB, 100 KiB free per link; a holder comes on at 100 KiB a second after a grace of 1 s from
// its grant, and (`pressed`) after 100 ms from when another link began to wait for it (else the same 1 s).
struct PoolCase {
    const char* name;
    std::vector<Step> steps;
    bool pressed = false;
};
void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }
class Pool : public ::testing::TestWithParam<PoolCase> {};
}  // namespace

TEST_P(Pool, GrantsInTheOrderAskedAndFindsTheFramesThatFallBehind) {
    FrameShares shares({1000 * KiB, 100 * KiB, 100 * KiB, 1s, GetParam().pressed ? 100ms : 1s});
    const FrameShares::Clock::time_point start{};
    std::map<Id, uint64_t> taken;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const FrameShares::Clock::time_point now = start + std::chrono::milliseconds(step.ms);
        std::vector<uint64_t> got;
        switch (step.op) {
            case Step::Ask:
                if (shares.ask(step.link, step.kib * KiB, taken[step.link], now) == FrameShares::Verdict::Granted)
                    got.push_back(step.link);
                break;
            case Step::Hold: shares.hold(step.link, step.kib * KiB, taken[step.link], now); break;
            case Step::Took: shares.took(step.link, taken[step.link] = step.kib * KiB); break;
            case Step::Leave: shares.leave(step.link); break;
            case Step::Grant:
                for (Id id : shares.grantWaiting(now)) got.push_back(id);
                break;
            case Step::Judge:
                for (Id id : shares.judge(now)) got.push_back(id);
                break;
            case Step::NextDue:
                if (shares.nextDue() != FrameShares::Clock::time_point::max())
                    got.push_back(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(shares.nextDue() - start).count()));
                break;
            case Step::WaitOf:
                if (const FrameShares::Wait wait = shares.waitOf(step.link); wait.waiting)
                    got.push_back(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(wait.since - start).count()));
                break;
        }
        if (step.op != Step::Hold && step.op != Step::Took && step.op != Step::Leave) {
            EXPECT_EQ(got, step.result);
        }
    }
    EXPECT_LE(shares.used(), 1000 * KiB);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, Pool,
    ::testing::Values(
        PoolCase{"WithinItsFreeBytesBesideAFullPool", {ask(0, A, 1100, true), ask(0, B, 100, true)}},
        PoolCase{"ALoneLinkTheWholePoolButNoMore", {ask(0, A, 1100, true), ask(0, B, 1101, false)}},
        PoolCase{"AWholeFrameBesideAHolderOfALittle", {ask(0, A, 150, true), ask(0, B, 1050, true)}},
        PoolCase{"MoreThanOthersLeaveWaits", {ask(0, A, 150, true), ask(0, B, 1051, false)}},
        PoolCase{"AskingForLessIsAlwaysGranted", {ask(0, A, 1100, true), ask(0, B, 300, false), ask(0, A, 500, true)}},
        // B asked first: C waits behind it although the pool has room for C alone; both come in that order.
        PoolCase{"WaitersAreGrantedInTheOrderTheyAsked",
                 {ask(0, A, 1000, true), ask(1, B, 300, false), ask(2, C, 150, false), grant(3, {}),
                  hold(4, A, 100), grant(4, {B, C}), ask(5, C, 150, true), ask(5, B, 300, true)}},
        // A link whose ask waited is not read until it asks again, granted or not; looking changes nothing.
        PoolCase{"ALinkWaitsUnreadFromItsFirstRefusalUntilItAsksAgainAndIsGranted",
                 {ask(0, A, 1000, true), waitOf(0, A, {}), ask(1, B, 300, false), waitOf(2, B, {1}),
                  ask(3, B, 300, false), waitOf(3, B, {1}), waitOf(3, B, {1}), hold(4, A, 100), grant(4, {B}),
                  waitOf(5, B, {1}), ask(6, B, 300, true), waitOf(6, B, {}), waitOf(6, A, {}),
                  ask(7, C, 1000, false), leave(8, C), waitOf(8, C, {})}},
        PoolCase{"TheFirstThatDoesNotFitHoldsThoseBehindIt",
                 {ask(0, A, 1000, true), ask(1, B, 1000, false), ask(2, C, 150, false), hold(3, A, 600), grant(3, {}),
                  leave(4, A), grant(4, {B, C})}},
        PoolCase{"OneThatCouldNeverFitHoldsNobodyBack",
                 {ask(0, A, 1000, true), ask(1, B, 2000, false), ask(2, C, 150, false), grant(3, {C}), leave(4, A),
                  grant(4, {})}},
        PoolCase{"AGrantedWaiterAsksAgainAndIsGranted",
                 {ask(0, A, 1000, true), ask(1, B, 500, false), leave(2, A), grant(2, {B}), ask(3, B, 500, true),
                  ask(3, C, 600, true)}},
        // n KiB of its frame by 1 s + n / 100 KiB after the grant: 100 KiB/s holds, a trickle falls behind.
        PoolCase{"AFrameAtTheFloorRateIsNeverOverdue",
                 {ask(0, A, 1000, true), ask(0, B, 500, false), took(900, A, 10), judge(1000, {}), took(1500, A, 60),
                  judge(1500, {}), took(3000, A, 200), judge(3000, {}), nextDue(3000, {3000})}},
        PoolCase{"ATrickleIsOverdueOnceItFallsBehindAndFoundOnce",
                 {ask(0, A, 1000, true), ask(0, B, 500, false), took(500, A, 50), nextDue(500, {1500}),
                  judge(1500, {}), judge(1501, {A}), judge(9000, {}), nextDue(9000, {})}},
        PoolCase{"SlowWhileNobodyWaitsIsOverdueOnceSomeoneDoes",
                 {ask(0, A, 1000, true), judge(10000, {}), nextDue(10000, {}), ask(10000, B, 500, false),
                  judge(10000, {A})}},
        PoolCase{"AFrameThatEndsComesOn",
                 {ask(0, A, 1000, true), ask(0, B, 1051, false), hold(1500, A, 150), grant(1500, {}), judge(2500, {}),
                  judge(2501, {A})}},
        PoolCase{"AHolderIsOverdueOnlyWhileAnotherWaits",
                 {ask(0, A, 1000, true), ask(0, B, 500, false), leave(500, B), judge(5000, {}), nextDue(5000, {})}},
        // A draws 50 KiB and waits for more: it holds like any other (and is read no more), so it falls behind.
        PoolCase{"AWaiterThatDrawsIsAHolderAndOneThatDrawsNothingNever",
                 {ask(0, A, 150, true), ask(0, B, 1000, true), ask(0, A, 400, false), ask(0, C, 200, false),
                  judge(1000, {}), judge(1001, {A, B}), leave(1001, B), grant(1001, {A, C}), judge(100000, {})}},
        // Reckoned afresh from the wait: A's quick 100 KiB (a second at the floor) buys it nothing once B waits.
        PoolCase{"AQuickFirstPartBuysNoTimeOnceSomeoneWaits",
                 {ask(0, A, 1000, true), took(50, A, 100), nextDue(50, {}), ask(100, B, 500, false),
                  nextDue(100, {200}), took(150, A, 105), nextDue(150, {250}), judge(250, {}), judge(251, {A})},
                 true},
        // A stall of the press grace as the wait begins is in time; a stream then stays ahead of both reckonings.
        PoolCase{"AStallOfThePressGraceIsInTimeAndAStreamStaysAhead",
                 {ask(0, A, 1000, true), ask(500, B, 500, false), judge(600, {}), took(600, A, 300),
                  nextDue(600, {3600}), judge(3600, {}), judge(3601, {A})},
                 true},
        // Without the fresh reckoning, a holder slow since its grant is overdue at once when someone waits.
        PoolCase{"SlowSinceItsGrantIsOverdueAtOnceWhenSomeoneWaits",
                 {ask(0, A, 1000, true), took(100, A, 10), ask(5000, B, 500, false), judge(5000, {A})},
                 true},
        // Links granted while another still waits are reckoned from their grant with the press grace.
        PoolCase{"HoldersGrantedWhileOthersWaitAreReckonedFromTheirGrant",
                 {ask(0, A, 1000, true), ask(10, B, 500, false), ask(20, C, 300, false), ask(30, 4, 900, false),
                  hold(200, A, 100), grant(200, {B, C}), nextDue(200, {300}), took(250, B, 20), judge(300, {}), judge(301, {C}),
                  nextDue(301, {500}), judge(500, {}), judge(501, {B})},
                 true},
        // The fresh reckoning lasts while someone waits; the next wait starts another from its own moment.
        PoolCase{"EachWaitStartsItsOwnReckoning",
                 {ask(0, A, 1000, true), took(0, A, 100), ask(0, B, 500, false), leave(50, B), took(500, A, 150),
                  ask(1500, C, 500, false), judge(1500, {}), nextDue(1500, {1600}), judge(1601, {A})},
                 true}),
    [](const ::testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

namespace {
struct LivenessCase {
    const char* name;
    int heardAgo;     // seconds
    int sendTookAgo;  // seconds; negative: no send under way
    bool waitingForRoom;
    bool peerGone;
    LinkLiveness::Verdict verdict;
};
void PrintTo(const LivenessCase& c, std::ostream* out) { *out << c.name; }
class Liveness : public ::testing::TestWithParam<LivenessCase> {};
}  // namespace

// A ping time-out of 10 s.
TEST_P(Liveness, ALinkIsClosedForItsSilenceForReadingNothingOrWhenGoneWhileItWaits) {
    const LivenessCase& c = GetParam();
    const LinkLiveness::Clock::time_point now = LinkLiveness::Clock::now();
    LinkLiveness::Facts facts;
    facts.heard = now - std::chrono::seconds(c.heardAgo);
    facts.sending = c.sendTookAgo >= 0;
    facts.sendTook = now - std::chrono::seconds(std::max(0, c.sendTookAgo));
    facts.waitingForRoom = c.waitingForRoom;
    facts.peerGone = c.peerGone;
    EXPECT_EQ(LinkLiveness::judge(facts, now, 10s), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Liveness,
    ::testing::Values(LivenessCase{"HeardAndNoSend", 9, -1, false, false, LinkLiveness::Verdict::Alive},
                      LivenessCase{"SilentForTheTimeOut", 10, -1, false, false, LinkLiveness::Verdict::Silent},
                      LivenessCase{"ASendTheServerTakesFrom", 1, 9, false, false, LinkLiveness::Verdict::Alive},
                      LivenessCase{"ASendNothingIsTakenOfWhileItPings", 0, 10, false, false,
                                   LinkLiveness::Verdict::NotReading},
                      LivenessCase{"SilentAndNotReadingIsSilent", 12, 12, false, false, LinkLiveness::Verdict::Silent},
                      LivenessCase{"NotReadWhileItWaitsForMemoryIsNotSilence", 30, -1, true, false,
                                   LinkLiveness::Verdict::Alive},
                      LivenessCase{"GoneWhileItWaitsAtOnce", 0, -1, true, true, LinkLiveness::Verdict::PeerGone},
                      LivenessCase{"GoneWhileReadIsTheReadersToSee", 0, -1, false, true, LinkLiveness::Verdict::Alive}),
    [](const ::testing::TestParamInfo<LivenessCase>& info) { return std::string(info.param.name); });
