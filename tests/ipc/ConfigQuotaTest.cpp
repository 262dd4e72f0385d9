// What other users may store through the configuration commands, and that root and the client's own user are
// held to none of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ipc/ConfigQuota.h"
#include "support/FakeApplication.h"

namespace {
// A configuration that says it holds `usage` (with `key` in it or not).
class CountedApplication : public FakeApplication {
public:
    bool configUsage(const wxString&, ConfigUsage* out) override {
        if (!counts) return false;
        *out = usage;
        return true;
    }
    ConfigUsage usage;
    bool counts = true;
};

struct Case {
    const char* name;
    RequestOrigin origin;
    std::string key;
    size_t valueBytes;
    Application::ConfigUsage usage;  // entries, bytes, keyExists, keyBytes
    bool counts;
    wxString refusal;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConfigQuotaTest : public ::testing::TestWithParam<Case> {};

const RequestOrigin kStranger = RequestOrigin::peer(::geteuid() + 4242);
const RequestOrigin kPipe = RequestOrigin::unknown();
constexpr size_t kFull = ConfigQuota::maxTotalBytes;
}  // namespace

TEST_P(ConfigQuotaTest, RefusesOnlyWhatGoesOverALimit) {
    const Case& c = GetParam();
    CountedApplication settings;
    settings.usage = c.usage;
    settings.counts = c.counts;
    EXPECT_EQ(ConfigQuota::check(&settings, c.key, wxString(c.valueBytes, 'v'), c.origin), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ConfigQuotaTest,
    ::testing::Values(
        Case{"OwnerIsNeverHeld", RequestOrigin::peer(::geteuid()), "/T/" + std::string(300, 'k'), 100000,
             {5000, 10 * kFull, false, 0}, true, ""},
        Case{"RootIsNeverHeld", RequestOrigin::peer(0), "/T/k", 100000, {5000, 10 * kFull, false, 0}, true, ""},
        Case{"ValueAtItsLimit", kStranger, "/T/k", ConfigQuota::maxValueBytes, {1, 10, false, 0}, true, ""},
        Case{"ValueOverItsLimit", kStranger, "/T/k", ConfigQuota::maxValueBytes + 1, {1, 10, false, 0}, true,
             ConfigQuota::valueTooLong},
        Case{"PipesAreHeldToo", kPipe, "/T/k", ConfigQuota::maxValueBytes + 1, {1, 10, false, 0}, true,
             ConfigQuota::valueTooLong},
        Case{"KeyOverItsLimit", kStranger, "/T/" + std::string(ConfigQuota::maxKeyBytes - 2, 'k'), 1,
             {1, 10, false, 0}, true, ConfigQuota::keyTooLong},
        Case{"NewKeyWhenFull", kStranger, "/T/k", 1, {ConfigQuota::maxEntries, 10, false, 0}, true,
             ConfigQuota::tooManyEntries},
        Case{"OldKeyWhenFull", kStranger, "/T/k", 1, {ConfigQuota::maxEntries, 10, true, 1}, true, ""},
        Case{"NewKeyThatJustFits", kStranger, "/T/k", 6, {1, kFull - 10, false, 0}, true, ""},
        Case{"NewKeyOneByteOver", kStranger, "/T/k", 7, {1, kFull - 10, false, 0}, true, ConfigQuota::tooLarge},
        Case{"ShrinkingWhenFull", kStranger, "/T/k", 10, {1, kFull + 500, true, 20}, true, ""},
        Case{"SameSizeWhenFull", kStranger, "/T/k", 20, {1, kFull, true, 20}, true, ""},
        Case{"GrowingByOneWhenFull", kStranger, "/T/k", 21, {1, kFull, true, 20}, true, ConfigQuota::tooLarge},
        Case{"UncountedConfiguration", kStranger, "/T/k", 100, {ConfigQuota::maxEntries, 10 * kFull, false, 0},
             false, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
