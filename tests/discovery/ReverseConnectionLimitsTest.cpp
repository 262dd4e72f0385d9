// The reverse listeners' connection limits (per peer address and in all, a place held until its ticket is
// dropped) and their refusal lines (at most one a second, counting the ones in between).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "discovery/RefusalLog.h"
#include "discovery/ReverseConnectionLimits.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;
using Verdict = ReverseConnectionLimits::Verdict;

namespace {

struct LimitCase {
    const char* name;
    std::vector<std::string> addresses;  // one connection each, in this order
    size_t admitted;
    Verdict last;                        // the verdict of the last one
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ReverseLimits : public ::testing::TestWithParam<LimitCase> {};

}  // namespace

TEST_P(ReverseLimits, AdmitWithinBothLimitsAndSayWhichOneRefused) {
    ReverseConnectionLimits limits(3, 5);
    std::vector<std::shared_ptr<void>> tickets;
    Verdict verdict = Verdict::Admitted;
    for (const std::string& address : GetParam().addresses) {
        auto ticket = limits.admit(address, &verdict);
        EXPECT_EQ(bool(ticket), verdict == Verdict::Admitted);
        if (ticket) tickets.push_back(ticket);
    }
    EXPECT_EQ(tickets.size(), GetParam().admitted);
    EXPECT_EQ(limits.held(), GetParam().admitted);
    EXPECT_EQ(verdict, GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    Admissions, ReverseLimits,
    ::testing::Values(LimitCase{"OneAddressUpToItsShare", {"A", "A", "A", "A"}, 3, Verdict::AddressFull},
                      LimitCase{"OthersStillAdmittedBesideAFullOne", {"A", "A", "A", "A", "B"}, 4, Verdict::Admitted},
                      LimitCase{"AllFullRefusesANewAddress", {"A", "A", "A", "B", "B", "C"}, 5, Verdict::AllFull}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(ReverseLimitsTicket, DroppingATicketFreesItsPlaceAtOnceEvenAfterTheLimitsAreGone) {
    auto limits = std::make_unique<ReverseConnectionLimits>(1, 2);
    Verdict verdict;
    auto first = limits->admit("A", &verdict);
    ASSERT_TRUE(first);
    EXPECT_FALSE(limits->admit("A", &verdict));
    first.reset();
    EXPECT_EQ(limits->heldFrom("A"), 0u);
    auto again = limits->admit("A", &verdict);
    EXPECT_TRUE(again);
    limits.reset();
    again.reset();  // the counters live on with the ticket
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
    EXPECT_TRUE(log.contains("refused #51 (49 more refused since the last line)"));
    EXPECT_EQ(log.count("refused #52 ("), 0);
    EXPECT_EQ(refusals.total(), 52u);
}
