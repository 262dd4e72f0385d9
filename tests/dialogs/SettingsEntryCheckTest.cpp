// What Advanced Settings stores for a typed number and the one combination it refuses, without a window: a
// number field stores its decimal value raised to the field's lower bound (nothing above is refused); a ping
// time-out not above the ping period as they would be read is refused, naming both fields.
#include <gtest/gtest.h>

#include <climits>

#include "dialogs/SettingsEntryCheck.h"

namespace {
struct StoredCase {
    const char* key;
    const char* typed;
    int stored;
};

// Each field inside, at, above and below its lower bound, and what no int holds.
const StoredCase kStoredCases[] = {
    {"/Transport/PingInterval", "7", 7},          {"/Transport/PingInterval", "2", 2},
    {"/Transport/PingInterval", "300", 300},      {"/Transport/PingInterval", "1", 2},
    {"/Transport/PingInterval", "abc", 2},        {"/Transport/PingTimeout", "100000", 100000},
    {"/Transport/PingTimeout", "1", 1},           {"/Transport/PingTimeout", "0", 1},
    {"/Transport/PingTimeout", "-5", 1},          {"/Transport/PingTimeout", "99999999999", INT_MAX},
    {"/Transport/CompressionLimit", "abc", 0},    {"/Transport/CompressionLimit", "-5", -5},
    {"/Transport/CompressionLimit", "384", 384},  {"/Transport/CompressionLimit", "-99999999999", INT_MIN},
    {"/General/AutoRefreshLookupPeriod", "5", 10}, {"/General/AutoRefreshLookupPeriod", "10", 10},
    {"/General/AutoRefreshLookupPeriod", "100000", 100000},
    {"/General/BonjourLookupTimeout", "1", 2},    {"/General/BonjourLookupTimeout", "2", 2},
    {"/General/BonjourLookupTimeout", "260", 260}, {"/General/BonjourResolverTimeout", "0", 2},
    {"/General/BonjourResolverTimeout", " 3 ", 3}, {"/General/BonjourResolverTimeout", "7x", 7},
};

TEST(SettingsEntryCheck, ANumberFieldStoresItsValueRaisedToItsLowerBound) {
    for (const StoredCase& c : kStoredCases) {
        SCOPED_TRACE(std::string(c.key) + " \"" + c.typed + "\"");
        EXPECT_EQ(SettingsEntryCheck::storedValue(c.key, c.typed), c.stored);
    }
}

std::vector<SettingsEntryCheck::Field> fields(const wxString& period, const wxString& timeout) {
    return {{"/General/SSLCAFile", "Certificate authority file", "any text"},
            {"/Transport/PingInterval", "Server ping period", period},
            {"/Transport/PingTimeout", "Server ping timeout", timeout},
            {"/General/SSLPort", "SSL port", "7574,70000"}};
}

struct Case {
    const char* name;
    const char* period;
    const char* timeout;
    const char* message;  // the refusal, or null when the fields may be saved
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"Defaults", "3", "10", nullptr},
    {"TimeOutJustAbove", "20", "21", nullptr},
    {"ALongTimeOut", "3", "100000", nullptr},
    {"APeriodOfOneRaisedToTwo", "1", "3", nullptr},
    {"APeriodBeyondItsByteReadAs255", "300", "256", nullptr},
    {"TimeOutAtThePeriod", "20", "20",
     "Server ping timeout (20 secs) must be longer than Server ping period (20 secs): a server link is checked "
     "once a period, so every link would be dropped. Nothing was saved."},
    {"TimeOutZeroRaisedToOne", "3", "0", "Server ping timeout (1 secs) must be longer than Server ping period (3 secs)"},
    {"TimeOutAtAPeriodOfOne", "1", "2", "Server ping timeout (2 secs) must be longer than Server ping period (2 secs)"},
    {"TimeOutWord", "3", "abc", "Server ping timeout (1 secs) must be longer than Server ping period (3 secs)"},
    {"TimeOutBelowAPeriodBeyondItsByte", "300", "255",
     "Server ping timeout (255 secs) must be longer than Server ping period (255 secs)"},
};

class SettingsEntryRefusal : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsEntryRefusal, RefusesOnlyATimeOutNotAboveThePeriod) {
    const Case& c = GetParam();
    size_t index = 99;
    wxString message;
    const bool refused = SettingsEntryCheck::refusal(fields(c.period, c.timeout), &index, &message);
    EXPECT_EQ(refused, c.message != nullptr) << message;
    if (!refused) return;
    EXPECT_EQ(index, 2u) << "the time-out's field";
    EXPECT_TRUE(message.StartsWith(c.message)) << message;
    EXPECT_TRUE(message.EndsWith("Nothing was saved.")) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsEntryRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
}  // namespace
