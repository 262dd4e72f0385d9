// The number settings as the configuration reads them: a stored value the reader works with is read as stored
// (no upper bound where nothing breaks); one that would break it is read as the nearest value that works
// (a period over 255 as 255, a number no int holds as the largest one), never as an unrelated default, with
// one log line; the ping time-out in force, stored or its default, stays above the period.
#include <gtest/gtest.h>

#include <climits>

#include "foundation/SettingRanges.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"

namespace {
// Selects the reader a row uses: configReadInt, configReadLong or configReadString.
enum class Read { Int, Long, Text };

// One row of the table: the stored text (or none), the reader, the caller's default, the expected
// result and whether a correction is logged.
struct StoredCase {
    const char* name;
    const char* key;
    const char* stored;  // null: absent
    Read read;
    long defaultValue;   // the caller's default (a text read: its decimal form)
    const char* result;  // what the read gives, as text
    bool logged;
};
// Lets gtest print a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

// A ping period is kept from 1 to 255, so 256 reads as 255 and 0 reads as 1. A ping time-out that
// is not above the period in force is read as that period plus 10 (default period 3 gives 13). A
// non-numeric int value falls back to the default with no log line. Text rows keep any non-numeric
// text such as "abc" as stored.
const StoredCase kStoredCases[] = {
    {"PeriodInside", "/Transport/PingInterval", "7", Read::Int, 3, "7", false},
    {"PeriodAtItsLowest", "/Transport/PingInterval", "1", Read::Int, 3, "1", false},
    {"PeriodAtItsHighest", "/Transport/PingInterval", "255", Read::Int, 3, "255", false},
    {"PeriodAboveItsByte", "/Transport/PingInterval", "256", Read::Int, 3, "255", true},
    {"PeriodFarAbove", "/Transport/PingInterval", "100000", Read::Int, 3, "255", true},
    {"PeriodBelow", "/Transport/PingInterval", "0", Read::Int, 3, "1", true},
    {"PeriodNegative", "/Transport/PingInterval", "-1", Read::Int, 3, "1", true},
    {"PeriodNoNumberIsTheDefault", "/Transport/PingInterval", "abc", Read::Int, 3, "3", false},
    {"TimeOutLong", "/Transport/PingTimeout", "100000", Read::Int, 10, "100000", false},
    {"TimeOutJustAboveThePeriod", "/Transport/PingTimeout", "4", Read::Int, 10, "4", false},
    {"TimeOutAtThePeriod", "/Transport/PingTimeout", "3", Read::Int, 10, "13", true},
    {"TimeOutNegative", "/Transport/PingTimeout", "-5", Read::Int, 10, "13", true},
    {"TimeOutBeyondAnInt", "/Transport/PingTimeout", "99999999999", Read::Int, 10, "2147483647", true},
    {"TimeOutAbsent", "/Transport/PingTimeout", nullptr, Read::Int, 10, "10", false},
    {"CompressionDefault", "/Transport/CompressionLimit", nullptr, Read::Long, 384, "384", false},
    {"CompressionNegativeKept", "/Transport/CompressionLimit", "-1", Read::Long, 384, "-1", false},
    {"CompressionZero", "/Transport/CompressionLimit", "0", Read::Long, 384, "0", false},
    {"CompressionAtItsHighest", "/Transport/CompressionLimit", "2147483647", Read::Long, 384, "2147483647", false},
    {"CompressionAboveInt32", "/Transport/CompressionLimit", "4294967296", Read::Long, 384, "2147483647", true},
    {"CompressionBelowInt32", "/Transport/CompressionLimit", "-2147483649", Read::Long, 384, "-2147483648", true},
    {"LookupPeriodLong", "/General/AutoRefreshLookupPeriod", "100000", Read::Long, 30, "100000", false},
    {"LookupPeriodAtItsLowest", "/General/AutoRefreshLookupPeriod", "1", Read::Long, 30, "1", false},
    {"LookupPeriodZero", "/General/AutoRefreshLookupPeriod", "0", Read::Long, 30, "1", true},
    {"LookupPeriodBeyondAnInt", "/General/AutoRefreshLookupPeriod", "3000000000", Read::Long, 30, "2147483647", true},
    {"LookupWaitZeroKept", "/General/BonjourLookupTimeout", "0", Read::Int, 4, "0", false},
    {"LookupWaitAtItsHighest", "/General/BonjourLookupTimeout", "255", Read::Int, 4, "255", false},
    {"LookupWaitAboveItsByte", "/General/BonjourLookupTimeout", "260", Read::Int, 4, "255", true},
    {"LookupWaitNegative", "/General/BonjourLookupTimeout", "-1", Read::Int, 4, "0", true},
    {"ResolutionZero", "/General/BonjourResolverTimeout", "0", Read::Int, 2, "1", true},
    {"ResolutionAtItsHighest", "/General/BonjourResolverTimeout", "255", Read::Int, 2, "255", false},
    {"ResolutionAboveItsByte", "/General/BonjourResolverTimeout", "256", Read::Int, 2, "255", true},
    {"AutoUseDelayByItsLeadingNumber", "/General/AutoUseDelaySec", "5s", Read::Text, 0, "5s", false},
    {"AutoUseDelayLong", "/General/AutoUseDelaySec", "40000000", Read::Text, 0, "40000000", false},
    {"AutoUseDelayNegative", "/General/AutoUseDelaySec", "-3", Read::Text, 0, "0", true},
    {"AutoUseDelayBeyondAnInt", "/General/AutoUseDelaySec", "99999999999", Read::Text, 0, "2147483647", true},
    {"AutoUseDelayNoNumber", "/General/AutoUseDelaySec", "abc", Read::Text, 0, "abc", false},
    {"RetryDelayZero", "/General/RetryAutoUseDelaySec", "0", Read::Text, 2, "0", false},
    {"RetryDelayNegative", "/General/RetryAutoUseDelaySec", "-1", Read::Text, 2, "0", true},
    {"RetryDelayAbsent", "/General/RetryAutoUseDelaySec", nullptr, Read::Text, 2, "2", false},
    {"SslPortsAsStored", "/General/SSLPort", "7574,70000", Read::Text, 7574, "7574,70000", false},
    {"SslPortsNoNumber", "/General/SSLPort", "https", Read::Text, 7574, "https", false},
};

// Runs the test body once for each row of kStoredCases.
class StoredSettingRead : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredSettingRead, IsReadAsStoredOrAsTheNearestValueThatWorks) {
    const StoredCase& c = GetParam();
    LogCapture log;
    FakeApplication application;
    // An absent value is modelled by never setting the key, so the reader falls back to the
    // caller's default.
    if (c.stored) application.set(c.key, c.stored);
    wxString result;
    // Text rows pass their default as decimal text, so a default of 2 reaches configReadString as
    // "2".
    if (c.read == Read::Int)
        result = wxString::Format("%d", application.configReadInt(c.key, int(c.defaultValue)));
    else if (c.read == Read::Long)
        result = wxString::Format("%ld", application.configReadLong(c.key, c.defaultValue));
    else
        result = application.configReadString(c.key, wxString::Format("%ld", c.defaultValue));
    EXPECT_EQ(result, c.result);
    // A corrected read must add exactly one line naming the key; a read kept as stored must add
    // none.
    EXPECT_EQ(log.count("Setting " + wxString(c.key)), c.logged ? 1 : 0);
    // Only rows with a stored value are checked here, because an absent key has nothing to keep.
    if (c.stored) {
        EXPECT_EQ(application.get(c.key), c.stored) << "the file keeps what it holds";
    }
}

// The fourth argument names each generated test after its row, for example PeriodAboveItsByte.
// gtest needs these names to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StoredSettingRead, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });
}  // namespace

// Three reads of the same stored 256 (two int, one long) produce a single log line, so repeated
// reads do not flood the log.
TEST(SettingRanges, ACorrectionIsLoggedOnceForEachKeyAndValue) {
    LogCapture log;
    FakeApplication application;
    application.set("/Transport/PingInterval", "256");
    EXPECT_EQ(application.configReadInt("/Transport/PingInterval", 3), 255);
    EXPECT_EQ(application.configReadInt("/Transport/PingInterval", 3), 255);
    long value = 0;
    // This bool form returns false when the value had to be corrected, yet it still writes the
    // corrected 255 into value.
    EXPECT_FALSE(application.configReadLong("/Transport/PingInterval", &value, 3)) << "not read as stored";
    EXPECT_EQ(value, 255);
    EXPECT_EQ(log.count("Setting /Transport/PingInterval holds \"256\" but takes a whole number from 1 to 255: 255 "
                        "is used instead"),
              1);
    // A period stored with no time-out: the default time-out is not above it.
    application.set("/Transport/PingInterval", "15");
    // With period 15 and default time-out 10, the time-out is not above the period, so it becomes
    // 15 + 10 = 25.
    EXPECT_EQ(application.configReadInt("/Transport/PingTimeout", 10), 25);
    EXPECT_EQ(log.count("Setting /Transport/PingTimeout is not set and its default 10 must be above "
                        "/Transport/PingInterval (15): 25 is used instead"),
              1);
    application.set("/Transport/PingInterval", "200");
    // 200 lies inside 1 to 255, so it is read as stored; the time-out check that follows compares
    // against it.
    EXPECT_EQ(application.configReadInt("/Transport/PingInterval", 3), 200);
    // A time-out above the period but beyond an int is corrected for that, not for the period.
    application.set("/Transport/PingTimeout", "99999999999");
    // 99999999999 exceeds INT_MAX and is clamped to 2147483647. That value is already above 200,
    // so it needs no second correction and gets only one log line.
    EXPECT_EQ(application.configReadInt("/Transport/PingTimeout", 10), INT_MAX);
    EXPECT_EQ(log.count("Setting /Transport/PingTimeout holds \"99999999999\" but takes a whole number up to "
                        "2147483647: 2147483647 is used instead"),
              1);
}

// The time-out in force is above the period in force, stored or not, whichever was written last.
TEST(SettingRanges, ThePingTimeOutInForceStaysAboveThePeriod) {
    struct Case {
        const char* name;
        const char* period;   // null: absent
        const char* timeout;  // null: absent
        int read;
    };
    // Expected reads follow one rule: keep the time-out when it is above the period in force,
    // otherwise use that period plus 10. Period 300 reads as 255, so 256 stays while 255 becomes
    // 265. Period 0 reads as 1, so 2 stays. "abc" gives the default 10, which is raised to 40 only
    // when the period is 30.
    const Case cases[] = {
        {"BothDefaults", nullptr, nullptr, 10},
        {"ALongPeriodAndNoTimeOut", "15", nullptr, 25},
        {"APeriodJustBelowTheDefault", "9", nullptr, 10},
        {"APeriodAtTheDefault", "10", nullptr, 20},
        {"AboveThePeriod", "3", "4", 4},
        {"EqualToThePeriod", "20", "20", 30},
        {"BelowAPeriodBeyondItsByte", "300", "256", 256},
        {"AtAPeriodBeyondItsByte", "300", "255", 265},
        {"APeriodOfZeroReadAsOne", "0", "2", 2},
        {"NotANumberIsTheDefault", "3", "abc", 10},
        {"NotANumberBelowALongPeriod", "30", "abc", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh log and application, so no stored key carries over into the next
        // row.
        LogCapture log;
        FakeApplication application;
        if (c.period) application.set("/Transport/PingInterval", c.period);
        if (c.timeout) application.set("/Transport/PingTimeout", c.timeout);
        EXPECT_EQ(application.configReadInt("/Transport/PingTimeout", 10), c.read);
    }
}

TEST(SettingRanges, EveryRowHoldsItsDefaultAndLimitsOnlyWhatBreaks) {
    // Walks the whole range table from begin() to end() as one contiguous array of rows.
    for (const SettingRanges::Range* range = SettingRanges::begin(); range != SettingRanges::end(); ++range) {
        SCOPED_TRACE(range->key);
        // Looking up the upper-cased key must return the very same row pointer.
        EXPECT_EQ(SettingRanges::find(wxString(range->key).Upper()), range) << "keys compare without case";
        // A row's own default must already lie in its range, so inForce returns it unchanged.
        EXPECT_EQ(SettingRanges::inForce(*range, range->defaultValue, 3), range->defaultValue);
        EXPECT_LE(range->highest, long(INT_MAX)) << "every reader holds its values in an int";
    }
    // SSLPort can hold text such as a list of ports, so it has no row and is returned exactly as
    // stored.
    EXPECT_EQ(SettingRanges::find("/General/SSLPort"), nullptr) << "stored as typed";
    EXPECT_EQ(SettingRanges::find("/General/MainFrameWidth"), nullptr);
    long value = 0;
    // leadingNumber skips leading white space and takes the digits before any other text: " 5s"
    // gives 5, while "s5" has no leading number and fails.
    EXPECT_TRUE(SettingRanges::leadingNumber(" 5s", &value));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(SettingRanges::leadingNumber("s5", &value));
    // storedNumber accepts surrounding spaces, but any trailing text makes it return the caller's
    // default, here 7.
    EXPECT_EQ(SettingRanges::storedNumber(" 42 ", 7), 42);
    EXPECT_EQ(SettingRanges::storedNumber("42s", 7), 7);
}
