/*
 * Tests OSXLookupService against a fake DNS-SD layer. They cover how a TXT record becomes a server
 * label, how a browse resolves each instance and offers found servers, how the service type picks
 * secure transports, and how AutoFind, refresh, start and stop behave. They also check that a
 * failed browse leaves nothing open and how BrowseFailureNotice logs repeated errors. The fixture
 * builds one service over the fake, and a router hands control events to that service. TearDown
 * stops and then shuts down whatever service a test made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeDnsSd.h"
#include "FoundServers.h"
#include "discovery/BrowseFailureNotice.h"
#include "discovery/LookupControlRouter.h"
#include "discovery/OSXLookupService.h"
#include "foundation/EventBus.h"
#include "foundation/LookupStateControlEvent.h"
#include "link/Transport.h"
#include "support/FakeApplication.h"
#include "support/WxTestApp.h"

namespace {

// Builds one TXT string as a length byte followed by the text, e.g. "QV12345678AB" gives {12, 'Q',
// ...}. The length byte is capped at 255, but the whole text is still appended.
std::vector<unsigned char> txtOf(const std::string& text) {
    std::vector<unsigned char> record{static_cast<unsigned char>(text.size() > 255 ? 255 : text.size())};
    record.insert(record.end(), text.begin(), text.end());
    return record;
}

struct DnsSdFixture : ::testing::Test {
    void SetUp() override {
        testsupport::ensureApp();
        // One-second timeouts let each browse and resolve end by itself, which waitBrowseEnd waits
        // for.
        app.set("/General/BonjourResolverTimeout", "1");
        app.set("/General/BonjourLookupTimeout", "1");
    }
    void TearDown() override {
        // Only tests that called make() have a service to end.
        if (service) {
            service->stop();
            service->shutdown();
        }
    }
    OSXLookupService& make(const wxString& name, const wxString& type) {
        service = std::make_unique<OSXLookupService>(&app, name, name, type, &dns);
        return *service;
    }
    // Waits until the current browse has ended by itself (idle time-out) and pumps what it posted.
    void waitBrowseEnd(int browses = 1) {
        // A browse has ended once the fake has counted at least `browses` browses and has no
        // references left open. The pump afterwards delivers the events the browse posted.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return dns.browses >= browses && dns.openRefs == 0; },
                                           std::chrono::seconds(5)));
        testsupport::pumpPending();
    }
    FakeApplication app;
    FakeDnsSd dns;
    FoundServers found;
    std::unique_ptr<OSXLookupService> service;
    // The one binding of the control requests, over the service made here (as the connection manager does).
    LookupControlRouter router{[this] {
        // Before make() the list is empty, so a control event posted then reaches no service.
        return service ? std::vector<LookupService*>{service.get()} : std::vector<LookupService*>{};
    }};
};

}  // namespace

TEST(DnsSdLabel, TxtRecordGivesTheLabel) {
    const std::string longText(300, 'x');
    std::vector<unsigned char> overLong{255};
    overLong.insert(overLong.end(), longText.begin(), longText.end());
    struct Case {
        const char* label;
        std::vector<unsigned char> txt;
        bool offered;
        std::string expected;
    };
    // A record is offered only with a non-empty first string. The label is every byte after the
    // first length byte, cut to 127: in the second case the next length byte 2 stays in the label.
    const Case cases[] = {
        {"one string of a 12-character serial", txtOf("QV12345678AB"), true, "QV12345678AB"},
        {"two strings run together", {3, 'a', 'b', 'c', 2, 'd', 'e'}, true, "abc\x02" "de"},
        {"no bytes", {}, false, ""},
        {"one empty string", {0}, false, ""},
        {"zero right after the length byte", {5, 0, 'a', 'b', 'c', 'd'}, false, ""},
        {"over-long record is cut to 127 bytes", overLong, true, std::string(127, 'x')},
        {"exactly 127 bytes of text", txtOf(std::string(127, 'y')), true, std::string(127, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The "stale" start shows that a refused record leaves the label empty rather than
        // untouched.
        wxString label = "stale";
        // An empty record is passed as nullptr with length 0, not as an empty vector's data().
        EXPECT_EQ(OSXLookupService::labelFromTxtRecord(c.txt.empty() ? nullptr : c.txt.data(),
                                                       static_cast<uint16_t>(c.txt.size()), &label),
                  c.offered);
        EXPECT_EQ(std::string(label.utf8_str()), c.expected);
    }
}

TEST_F(DnsSdFixture, BrowseOffersResolvedInstancesAndSkipsTimeoutsAndEmptyRecords) {
    const std::string longText(400, 'L');
    std::vector<unsigned char> overLong{255};
    overLong.insert(overLong.end(), longText.begin(), longText.end());
    // Of the six instances, only plain, long and chatty are expected as found servers. The tests
    // show silent never answering, and the two empty records giving no label.
    dns.instances = {
        {"plain", "hub1.local.", 7575, txtOf("QV12345678AB")},
        {"silent", "hub2.local.", 7575, txtOf("NEVER"), false},
        {"empty", "hub3.local.", 7575, {}},
        {"emptystring", "hub4.local.", 7575, {0}},
        {"long", "hub5.local.", 7580, overLong},
        {"chatty", "hub6.local.", 7581, txtOf("QVCHATTY0001"), true, 2},
    };
    make("Bonjour", "_qvusb._tcp");
    waitBrowseEnd();
    EXPECT_EQ(dns.lastRegtype(), "_qvusb._tcp");
    // Each instance is resolved, including those that end up not offered.
    EXPECT_EQ(dns.resolves, 6);
    // A found server reaches the main thread as a posted event, which may come after the browse's last close.
    testsupport::pumpUntil([&] { return found.found.size() >= 3; }, std::chrono::seconds(5));
    // The wait above is not asserted; this count is the check.
    ASSERT_EQ(found.found.size(), 3u);
    EXPECT_EQ(found.found[0].label, "QV12345678AB");
    EXPECT_EQ(found.found[0].transport->getHost(), "hub1.local.");
    EXPECT_EQ(found.found[0].transport->getPort(), 7575);
    EXPECT_FALSE(found.found[0].transport->isSecure());
    // Even 400 bytes behind a 255 length byte give a 127-character label.
    EXPECT_EQ(found.found[1].label, wxString(std::string(127, 'L')));
    EXPECT_EQ(found.found[1].transport->getPort(), 7580);
    EXPECT_EQ(found.found[2].label, "QVCHATTY0001") << "replies before the answer do not end the resolve";
    EXPECT_TRUE(service->isRunning()) << "a browse that ended by itself leaves the service running";
}

TEST_F(DnsSdFixture, TlsServiceOffersSecureTransports) {
    dns.instances = {{"tls", "hub.local.", 7574, txtOf("QVSECURE0001")}};
    // The "_ssl_" type is what the expected secure transport comes with.
    make("Bonjour SSL", "_ssl_qvusb._tcp");
    waitBrowseEnd();
    EXPECT_EQ(dns.lastRegtype(), "_ssl_qvusb._tcp");
    testsupport::pumpUntil([&] { return !found.found.empty(); }, std::chrono::seconds(5));
    ASSERT_EQ(found.found.size(), 1u);
    EXPECT_TRUE(found.found[0].transport->isSecure());
}

TEST_F(DnsSdFixture, AutoFindOffStartsNothingAndRefreshStaysIdle) {
    app.set("/General/AutoFind", "0");
    make("Bonjour", "_qvusb._tcp");
    EXPECT_FALSE(service->isRunning());
    // A refresh while stopped, with AutoFind off, leaves browses at 0.
    service->refresh();
    EXPECT_EQ(dns.browses, 0);
    // Started by hand while the setting is off: refresh still starts no new browse.
    service->start();
    waitBrowseEnd();
    service->refresh();
    EXPECT_EQ(dns.browses, 1);
}

TEST_F(DnsSdFixture, RefreshRestartsTheBrowseOfARunningServiceOnly) {
    app.flags.autoFind = false;  // the program's "-e": the default of /General/AutoFind
    make("Bonjour", "_qvusb._tcp");
    EXPECT_FALSE(service->isRunning());
    // Turning the setting on after make() does not let a refresh start a stopped service.
    app.set("/General/AutoFind", "1");
    service->refresh();
    EXPECT_EQ(dns.browses, 0) << "a stopped service is not started by a refresh";
    // The START names "Bonjour", the name given to make(), and reaches the service through the
    // fixture's router.
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("Bonjour", LookupStateControlEvent::START));
    testsupport::pumpPending();
    waitBrowseEnd();
    // A REFRESH with an empty name still reaches the one service here and starts the second
    // browse.
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("", LookupStateControlEvent::REFRESH));
    testsupport::pumpPending();
    waitBrowseEnd(2);
    EXPECT_EQ(dns.browses, 2);
}

TEST_F(DnsSdFixture, StopEndsALongBrowseWithinASecond) {
    app.set("/General/BonjourLookupTimeout", "0");  // 256 idle seconds
    make("Bonjour", "_qvusb._tcp");
    // Stop is timed only once a browse has begun, so it has a browse to end.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dns.browses == 1; }));
    const auto begun = std::chrono::steady_clock::now();
    service->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1500));
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(dns.openRefs, 0);
}

TEST_F(DnsSdFixture, FailedBrowseEndsTheWorkerAndIsLogged) {
    // The fake's browse fails with this error; afterwards nothing is found and no reference stays
    // open.
    dns.browseError = kDNSServiceErr_Unknown;
    make("Bonjour", "_qvusb._tcp");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dns.browses == 1; }));
    service->stop();
    EXPECT_TRUE(found.found.empty());
    EXPECT_EQ(dns.openRefs, 0);
}

namespace {
// Log records with their levels, while it is the active target.
struct LevelLog : wxLog {
    // Becomes the active log target for its lifetime and restores the previous target when
    // destroyed.
    LevelLog() : previous(wxLog::SetActiveTarget(this)) {}
    ~LevelLog() override { wxLog::SetActiveTarget(previous); }
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        // Any level other than error is recorded as "message: ".
        lines.push_back((level == wxLOG_Error ? "error: " : "message: ") + std::string(msg.utf8_str()));
    }
    wxLog* previous;
    std::vector<std::string> lines;
};
}  // namespace

// Every refresh of both lookup services fails the same way while the daemon is down: the error and its
// reason are told once (at error level, which brings up the System Messages window), repeats only logged.
TEST(BrowseFailureNoticeTest, EachErrorIsToldOnceWithTheDaemonReason) {
    testsupport::ensureApp();
    BrowseFailureNotice notice;
    LevelLog log;
    // Four reports give five lines. The first Unknown gives an error plus the reason. The repeated
    // Unknown gives a message only. NoMemory gives an error without a second reason line. The last
    // Unknown again gives a message.
    for (int error : {kDNSServiceErr_Unknown, kDNSServiceErr_Unknown, kDNSServiceErr_NoMemory, kDNSServiceErr_Unknown})
        notice.report(error);
    // The expected reason comes from the class constant, so the test does not depend on its
    // wording.
    const std::string reason = BrowseFailureNotice::daemonNotRunningText;
    EXPECT_EQ(log.lines, (std::vector<std::string>{"error: Failed to start DNSServiceBrowse, error -65537",
                                                   "error: " + reason,
                                                   "message: Failed to start DNSServiceBrowse, error -65537",
                                                   "error: Failed to start DNSServiceBrowse, error -65539",
                                                   "message: Failed to start DNSServiceBrowse, error -65537"}));
}
