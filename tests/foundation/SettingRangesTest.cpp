// The limits of the number settings: what fits, what a stored value that does not fit is read as (its
// default, logged once), and the ping time-out that must stay above the ping period.
#include <gtest/gtest.h>

#include "foundation/SettingRanges.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"

namespace {
struct FitCase {
    const char* name;
    const char* key;
    const char* text;
    bool fits;
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

const FitCase kFitCases[] = {
    {"PeriodLowest", "/Transport/PingInterval", "1", true},
    {"PeriodHighest", "/Transport/PingInterval", "255", true},
    {"PeriodZero", "/Transport/PingInterval", "0", false},
    {"PeriodBeyondItsByte", "/Transport/PingInterval", "256", false},
    {"PeriodWord", "/Transport/PingInterval", "abc", false},
    {"PeriodTrailingText", "/Transport/PingInterval", "5s", false},
    {"PeriodBlanksAround", "/Transport/PingInterval", " 5 ", true},
    {"PeriodEmpty", "/Transport/PingInterval", "", false},
    {"TimeoutNegative", "/Transport/PingTimeout", "-5", false},
    {"TimeoutADay", "/Transport/PingTimeout", "86400", true},
    {"CompressionNegativeMeansNone", "/Transport/CompressionLimit", "-1", true},
    {"CompressionBeyondInt", "/Transport/CompressionLimit", "2147483648", false},
    {"LookupPeriodZero", "/General/AutoRefreshLookupPeriod", "0", false},
    {"LookupWaitHighest", "/General/BonjourLookupTimeout", "255", true},
    {"ResolutionZero", "/General/BonjourResolverTimeout", "0", false},
    {"AutoUseAtOnce", "/General/AutoUseDelaySec", "0", true},
    {"AutoUseNegative", "/General/AutoUseDelaySec", "-3", false},
    {"RetryZeroMeansDefault", "/General/RetryAutoUseDelaySec", "0", true},
    {"RetryBeyondAYear", "/General/RetryAutoUseDelaySec", "31536001", false},
    {"PortList", "/General/SSLPort", "7574, 443,,8000", true},
    {"PortListEmpty", "/General/SSLPort", "", true},
    {"PortBeyond", "/General/SSLPort", "7574,70000", false},
    {"PortZero", "/General/SSLPort", "0", false},
    {"PortWord", "/General/SSLPort", "https", false},
};

class SettingRangeFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(SettingRangeFits, StoredTextFitsOrNot) {
    const FitCase& c = GetParam();
    const SettingRanges::Range* range = SettingRanges::find(c.key);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(SettingRanges::fits(*range, c.text, range->lowest, range->highest), c.fits) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingRangeFits, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });
}  // namespace

TEST(SettingRanges, EveryDefaultFitsAndTheDialogTakesNoLessThanTheFile) {
    for (const SettingRanges::Range* range = SettingRanges::begin(); range != SettingRanges::end(); ++range) {
        SCOPED_TRACE(range->key);
        EXPECT_EQ(SettingRanges::find(wxString(range->key).Upper()), range) << "keys compare without case";
        EXPECT_TRUE(SettingRanges::fits(*range, SettingRanges::fallbackText(*range), range->lowest, range->highest));
        EXPECT_GE(range->lowestEntered, range->lowest);
    }
    EXPECT_EQ(SettingRanges::find("/General/MainFrameWidth"), nullptr);
    EXPECT_EQ(SettingRanges::expectation(*SettingRanges::find("/Transport/PingInterval"), 2, 255),
              "takes a whole number from 2 to 255");
}

TEST(SettingRanges, AStoredValueThatDoesNotFitIsReadAsItsDefaultWithOneLogLine) {
    LogCapture log;
    FakeApplication application;
    application.set("/Transport/PingInterval", "abc");
    application.set("/Transport/CompressionLimit", "-1");
    application.set("/General/AutoUseDelaySec", "-3");
    application.set("/General/RetryAutoUseDelaySec", " 5x");
    application.set("/General/SSLPort", "443,70000");
    EXPECT_EQ(application.configReadInt("/Transport/PingInterval", 3), 3);
    EXPECT_EQ(application.configReadInt("/Transport/PingInterval", 3), 3);
    long value = 0;
    EXPECT_FALSE(application.configReadLong("/Transport/PingInterval", &value, 3));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(log.count("Setting /Transport/PingInterval holds \"abc\" but takes a whole number from 1 to 255: 3 is "
                        "used instead"),
              1);
    EXPECT_EQ(application.configReadLong("/Transport/CompressionLimit", 384), -1) << "a negative limit is kept";
    EXPECT_EQ(application.configReadString("/General/AutoUseDelaySec", "0"), "0");
    EXPECT_EQ(log.count("Setting /General/AutoUseDelaySec holds \"-3\""), 1);
    // Read by its leading number, as the delays always were: kept as stored.
    EXPECT_EQ(application.configReadString("/General/RetryAutoUseDelaySec", "2"), " 5x");
    // A port list is left as stored: an entry that is no port matches no server's port.
    EXPECT_EQ(application.configReadString("/General/SSLPort", "7574"), "443,70000");
    EXPECT_EQ(log.count("Setting /General/"), 1);
    wxString stored;
    EXPECT_TRUE(application.configReadStoredString("/Transport/PingInterval", &stored));
    EXPECT_EQ(stored, "abc") << "the file keeps what it holds";
    application.set("/Transport/PingInterval", "200");
    EXPECT_EQ(application.configReadInt("/Transport/PingInterval", 3), 200);
}

TEST(SettingRanges, ThePingTimeoutStaysAboveThePeriod) {
    struct Case {
        const char* name;
        const char* period;
        const char* timeout;
        int read;
    };
    const Case cases[] = {
        {"AboveThePeriod", "3", "4", 4},
        {"EqualToThePeriod", "3", "3", 10},
        {"Negative", "3", "-5", 10},
        {"DefaultNotAboveALongPeriod", "30", "20", 40},
        {"PeriodOutOfRangeReadAsItsDefault", "0", "4", 4},
        {"NotANumber", "3", "abc", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakeApplication application;
        application.set("/Transport/PingInterval", c.period);
        application.set("/Transport/PingTimeout", c.timeout);
        EXPECT_EQ(application.configReadInt("/Transport/PingTimeout", 10), c.read);
    }
}
