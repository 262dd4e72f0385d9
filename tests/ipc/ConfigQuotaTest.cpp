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
    // Reports the configured usage. With counts false it reports failure instead, which the
    // UncountedConfiguration row expects to lift every limit.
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

// The effective uid plus 4242 is neither root nor the owner. unknown() is the origin these tests
// give to pipe requests, and the quota holds it like a stranger.
const RequestOrigin kStranger = RequestOrigin::peer(::geteuid() + 4242);
const RequestOrigin kPipe = RequestOrigin::unknown();
// kFull is the total-byte limit; rows set usage exactly at it, just under it, or over it.
constexpr size_t kFull = ConfigQuota::maxTotalBytes;
}  // namespace

TEST_P(ConfigQuotaTest, RefusesOnlyWhatGoesOverALimit) {
    const Case& c = GetParam();
    CountedApplication settings;
    settings.usage = c.usage;
    settings.counts = c.counts;
    // The value is valueBytes copies of 'v', so its length is exactly valueBytes. check returns ""
    // to allow, otherwise one of ConfigQuota's refusal strings.
    EXPECT_EQ(ConfigQuota::check(&settings, c.key, wxString(c.valueBytes, 'v'), c.origin), c.refusal);
}

// The rows trace each edge. "/T/" plus maxKeyBytes-2 characters is one byte over maxKeyBytes. At
// maxEntries a new key is refused but replacing an existing one is allowed, since no entry is
// added. With total kFull-10, a new "/T/k" with a 6-byte value fits and 7 bytes do not. An
// existing 20-byte value may be rewritten at 20 bytes but not at 21. Shrinking is accepted even
// while the total is already over kFull.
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

// Requests that have the client store their text by its own rules are held to the same whole.
TEST(ConfigQuotaStoringRequests, AreRefusedWhileTheConfigurationIsFullForOtherUsers) {
    struct Case {
        const char* name;
        std::string request;
        RequestOrigin origin;
        Application::ConfigUsage usage;
        wxString refusal;
    };
    // room stays under both limits, manyEntries reaches only the entry limit and manyBytes only
    // the byte limit. This way each refusal shows which limit was checked.
    const Application::ConfigUsage room{10, 100, false, 0}, manyEntries{ConfigQuota::maxEntries, 100, false, 0},
        manyBytes{10, ConfigQuota::maxTotalBytes, false, 0};
    // This event makes the client store text (serial, names) by its own rules, so it is held to
    // the same totals as a direct write.
    const std::string toggle =
        "EVT,<ToggleAutoUsePayload eventId=\"51\" serverSerial=\"SN\" serverName=\"n\" serverInterfaceName=\"\" "
        "idProduct=\"1\" idVendor=\"2\" address=\"3\" connectionId=\"1\" state=\"1\"/>";
    // A QualifiedAddressPayload and LIST store no text and pass even when full. A manual hub,
    // nickname or custom event is held like the toggle. "MANUAL HUB ADD," plus
    // maxStoringRequestBytes characters is refused as too long even with room.
    const Case cases[] = {
        {"a toggle with room", toggle, kStranger, room, ""},
        {"a toggle when the settings are many", toggle, kStranger, manyEntries, ConfigQuota::tooManyEntries},
        {"a toggle when the bytes are many", toggle, kStranger, manyBytes, ConfigQuota::tooLarge},
        {"a toggle from the pipes", toggle, kPipe, manyBytes, ConfigQuota::tooLarge},
        {"the owner's toggle", toggle, RequestOrigin::peer(::geteuid()), manyBytes, ""},
        {"a device address stores no text",
         "EVT, <QualifiedAddressPayload eventId=\"58\" address=\"7\" connectionId=\"1\"/>", kStranger, manyBytes, ""},
        {"a manual server", "MANUAL HUB ADD,host:1", kStranger, manyEntries, ConfigQuota::tooManyEntries},
        {"a nickname", "DEVICE RENAME,hub.7,name", kStranger, manyBytes, ConfigQuota::tooLarge},
        {"a custom event", "CUSTOM EVENT,hub.7,text", kStranger, manyBytes, ConfigQuota::tooLarge},
        {"a long manual server", "MANUAL HUB ADD," + std::string(ConfigQuota::maxStoringRequestBytes, 'h'), kStranger,
         room, ConfigQuota::requestTooLong},
        {"a report stores nothing", "LIST", kStranger, manyBytes, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedApplication settings;
        settings.usage = c.usage;
        // The text carries no origin, so each row sets it on the parsed request before the check.
        IPCRequest request(wxString::FromUTF8(c.request));
        request.origin = c.origin;
        EXPECT_EQ(ConfigQuota::checkStoringRequest(&settings, request), c.refusal);
    }
}
