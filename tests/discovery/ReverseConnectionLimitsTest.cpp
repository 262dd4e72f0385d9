// The reverse listeners' places (per peer address and in all, shared out between addresses, a place held
// until its ticket is dropped) and their refusal lines (at most one a second, counting the ones in between).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "discovery/FairPlaces.h"
#include "discovery/RefusalLog.h"
#include "discovery/ReverseConnectionLimits.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;
using Verdict = FairPlaces::Verdict;

namespace {

// Steps: an address takes a place ("A"), or a place is given back ("-3": the third place taken).
struct PlacesCase {
    const char* name;
    size_t total, perAddress;
    std::vector<std::string> steps;
    std::vector<Verdict> verdicts;  // of the takes, in order
    std::vector<std::string> cuts;  // the places cut, as "address#place"
    size_t held;                    // counted at the end
};
void PrintTo(const PlacesCase& c, std::ostream* out) { *out << c.name; }
class SharedPlaces : public ::testing::TestWithParam<PlacesCase> {};

}  // namespace

TEST_P(SharedPlaces, GoToNewcomersByTheOneRuleOfBothListeners) {
    const PlacesCase& c = GetParam();
    FairPlaces places(c.total, c.perAddress);
    std::vector<Verdict> verdicts;
    std::vector<std::string> cuts;
    for (const std::string& step : c.steps) {
        if (step[0] == '-') {
            places.giveBack(FairPlaces::Id(std::stoul(step.substr(1))));
            continue;
        }
        const FairPlaces::Outcome outcome = places.take(step);
        verdicts.push_back(outcome.verdict);
        if (outcome.verdict == Verdict::TookOldest) cuts.push_back(outcome.cutAddress + "#" + std::to_string(outcome.cut));
    }
    EXPECT_EQ(verdicts, c.verdicts);
    EXPECT_EQ(cuts, c.cuts);
    EXPECT_EQ(places.held(), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, SharedPlaces,
    ::testing::Values(
        PlacesCase{"OneAddressUpToItsShare", 5, 3, {"A", "A", "A", "A"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::AddressFull}, {}, 3},
        PlacesCase{"OthersStillAdmittedBesideAFullOne", 5, 3, {"A", "A", "A", "A", "B"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::AddressFull, Verdict::Admitted}, {}, 4},
        PlacesCase{"ANewcomerTakesTheOldestPlaceOfTheBusiestAddress", 5, 3, {"A", "B", "A", "B", "A", "C"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::Admitted,
                    Verdict::TookOldest},
                   {"A#1"}, 5},
        PlacesCase{"NoPlaceWhenNoAddressHoldsTwoMore", 5, 3, {"A", "A", "B", "B", "C", "C"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::Admitted,
                    Verdict::AllFull},
                   {}, 5},
        PlacesCase{"TheBusiestAddressKeepsItsPlacesAgainstItself", 4, 4, {"A", "A", "A", "B", "A"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::AllFull}, {}, 4},
        PlacesCase{"AGivenBackPlaceIsFreeAgain", 2, 2, {"A", "B", "C", "-1", "C"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::AllFull, Verdict::Admitted}, {}, 2},
        PlacesCase{"PlacesCutCountUntilGivenBack", 2, 2, {"A", "A", "B", "-3", "A", "C", "D"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::TookOldest, Verdict::Admitted, Verdict::TookOldest,
                    Verdict::TooManyEnding},
                   {"A#1", "A#2"}, 2},
        PlacesCase{"AddressesOfOneIpv6PrefixShareItsShare", 5, 2,
                   {"2001:DB8::1", "2001:DB8::2", "2001:DB8::FFFF:3", "2001:DB8:0:1::1"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::AddressFull, Verdict::Admitted}, {}, 3},
        PlacesCase{"AnIpv6PrefixGivesUpItsOldestPlaceAsOneAddressDoes", 3, 3,
                   {"2001:DB8::1", "2001:DB8::2", "2001:DB8::3", "192.0.2.7"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::TookOldest},
                   {"2001:DB8::/64#1"}, 3},
        PlacesCase{"AMappedIpv4ClientIsItsIpv4Address", 5, 2, {"192.0.2.7", "::FFFF:192.0.2.7", "192.0.2.7"},
                   {Verdict::Admitted, Verdict::Admitted, Verdict::AddressFull}, {}, 2}),
    [](const ::testing::TestParamInfo<PlacesCase>& info) { return std::string(info.param.name); });

// The listener's tickets: a place taken for a newcomer ends its connection through the cut it was admitted
// with, and counts no more; a dropped ticket frees its place at once, even after the limits are gone.
TEST(ReverseLimitsTicket, ATakenPlaceIsCutAndADroppedTicketFreesItsPlace) {
    auto limits = std::make_unique<ReverseConnectionLimits>(2, 2);
    ReverseConnectionLimits::Outcome outcome;
    std::vector<std::string> cut;
    auto first = limits->admit("A", [&] { cut.push_back("first"); }, &outcome);
    auto second = limits->admit("A", [&] { cut.push_back("second"); }, &outcome);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(limits->admit("A", [] {}, &outcome));
    EXPECT_EQ(outcome.verdict, Verdict::AddressFull);
    auto newcomer = limits->admit("B", [&] { cut.push_back("newcomer"); }, &outcome);
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(outcome.verdict, Verdict::TookOldest);
    EXPECT_EQ(cut, std::vector<std::string>{"first"});
    EXPECT_EQ(limits->heldFrom("A"), 1u);
    EXPECT_EQ(limits->held(), 2u);
    first.reset();  // its connection closed
    newcomer.reset();
    EXPECT_EQ(limits->held(), 1u);
    auto again = limits->admit("B", [] {}, &outcome);
    EXPECT_TRUE(again);
    limits.reset();
    again.reset();  // the places live on with the tickets
    second.reset();
    EXPECT_EQ(cut, std::vector<std::string>{"first"});
}

// A ticket given back before the login counts against its address; one told of the login clears the count,
// and one whose place was taken for a newcomer does not count (its peer did not choose to leave).
TEST(ReverseLimitsTicket, ConnectionsEndingBeforeTheirLoginHoldTheirAddressBack) {
    SourcePenalties::Rules penalties;
    penalties.perFailure = 1h;  // nothing runs down while the test runs
    penalties.refuseAbove = 2h;
    penalties.most = 10h;
    ReverseConnectionLimits limits(2, 2, penalties);
    ReverseConnectionLimits::Outcome outcome;
    const auto none = SourcePenalties::Clock::duration::zero();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(limits.heldBackFor("A"), none);
        limits.admit("A", [] {}, &outcome).reset();
    }
    EXPECT_EQ(limits.heldBackFor("A"), none);
    auto served = limits.admit("A", [] {}, &outcome);
    served->loginAnswered();
    served.reset();
    EXPECT_EQ(limits.heldBackFor("A"), none) << "a login clears the address";
    for (int i = 0; i < 3; ++i) limits.admit("A", [] {}, &outcome).reset();
    EXPECT_GT(limits.heldBackFor("A"), none);
    EXPECT_EQ(limits.heldBackFor("B"), none);
    // Places taken for newcomers: C's two are cut for D and E and do not count.
    auto c1 = limits.admit("C", [] {}, &outcome), c2 = limits.admit("C", [] {}, &outcome);
    auto d = limits.admit("D", [] {}, &outcome);
    EXPECT_EQ(outcome.verdict, Verdict::TookOldest);
    d->loginAnswered();
    c1.reset();
    c2.reset();
    limits.admit("C", [] {}, &outcome).reset();
    EXPECT_EQ(limits.heldBackFor("C"), none) << "only the two that left count, not the cut one";
    limits.admit("C", [] {}, &outcome).reset();
    EXPECT_GT(limits.heldBackFor("C"), none);
}

TEST(ReverseRefusalLog, OneLineASecondCountingTheRefusalsBetween) {
    LogCapture log;
    RefusalLog refusals(1s);
    const auto start = RefusalLog::Clock::now();
    EXPECT_TRUE(refusals.refused("refused #1", start));
    for (int i = 2; i <= 50; ++i) EXPECT_FALSE(refusals.refused("refused #" + std::to_string(i), start + 10ms * i));
    EXPECT_TRUE(refusals.refused("refused #51", start + 1s));
    EXPECT_TRUE(refusals.refused("refused #52", start + 2500ms));
    EXPECT_EQ(log.count("refused #"), 3);
    EXPECT_TRUE(log.contains("refused #1"));
    EXPECT_TRUE(log.contains("refused #51 (49 more since the last line)"));
    EXPECT_EQ(log.count("refused #52 ("), 0);
    EXPECT_EQ(refusals.total(), 52u);
}
