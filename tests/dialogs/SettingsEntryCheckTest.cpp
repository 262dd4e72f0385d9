// What Advanced Settings takes at Save, without a window: the first field its setting cannot use is named
// with the range it takes; the ping time-out goes by the period typed beside it; fields without limits pass.
#include <gtest/gtest.h>

#include "dialogs/SettingsEntryCheck.h"

namespace {
std::vector<SettingsEntryCheck::Field> fields(const wxString& period, const wxString& timeout, const wxString& ports) {
    return {{"/General/SSLCAFile", "Certificate authority file", "any text"},
            {"/Transport/PingInterval", "Server ping period", period},
            {"/Transport/PingTimeout", "Server ping timeout", timeout},
            {"/General/SSLPort", "SSL port", ports}};
}

struct Case {
    const char* name;
    const char* period;
    const char* timeout;
    const char* ports;
    int refused;          // index of the refused field, -1 for none
    const char* message;  // the message's start
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"AllFit", "3", "10", "7574", -1, ""},
    {"TimeoutJustAboveATypedPeriod", "20", "21", "", -1, ""},
    {"FirstRefusalIsNamed", "1", "0", "70000", 1, "Server ping period takes a whole number from 2 to 255: \"1\""},
    {"TimeoutAtTheTypedPeriod", "20", "20", "7574", 2, "Server ping timeout takes a whole number from 21 to 86400"},
    {"PortOutOfRange", "3", "10", "7574,0", 3, "SSL port takes port numbers from 1 to 65535, separated by commas"},
};

class SettingsEntryCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsEntryCheckTest, RefusesTheFirstFieldItsSettingCannotUse) {
    const Case& c = GetParam();
    size_t index = 99;
    wxString message;
    const bool refused = SettingsEntryCheck::refusal(fields(c.period, c.timeout, c.ports), &index, &message);
    EXPECT_EQ(refused, c.refused >= 0);
    if (!refused) return;
    EXPECT_EQ(int(index), c.refused);
    EXPECT_TRUE(message.StartsWith(c.message)) << message;
    EXPECT_TRUE(message.EndsWith("nothing was saved.")) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsEntryCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
}  // namespace
