/*
 * Tests the manual server list. parseEntry and containsPort are checked as plain functions.
 * Through ManualFixture, the tests then check how a ManualLookupService offers the entries stored
 * in /Settings/ManualHubs, answers control events, and adds or removes entries on bus events.
 * make() sets a one-hour start delay by default, so offers come only from calls a test makes.
 * FoundServers collects what is offered, and FakeApplication holds the settings and counts writes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FoundServers.h"
#include "discovery/LookupControlRouter.h"
#include "discovery/ManualLookupService.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortPayload.h"
#include "foundation/LookupStateControlEvent.h"
#include "link/Transport.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/StartedTimers.h"
#include "support/WxTestApp.h"

namespace {

// A manual service whose delayed start is far away, so each test decides when the list is offered.
struct ManualFixture : ::testing::Test {
    void SetUp() override { testsupport::ensureApp(); }
    // Shuts the service down before the members are destroyed; a test that already reset service
    // skips this.
    void TearDown() override {
        if (service) service->shutdown();
    }
    ManualLookupService& make(std::chrono::milliseconds delay = std::chrono::hours(1)) {
        // Replaces any earlier service; the timers helper and the delay are handed to the service
        // for its delayed start.
        service = std::make_unique<ManualLookupService>(&app, timers, delay);
        return *service;
    }
    FakeApplication app;
    testsupport::StartedTimers timers;
    FoundServers found;
    std::unique_ptr<ManualLookupService> service;
    // The one binding of the control requests, over the service made here (as the connection manager does).
    LookupControlRouter router{[this] {
        return service ? std::vector<LookupService*>{service.get()} : std::vector<LookupService*>{};
    }};
};

}  // namespace

TEST(ManualLookupEntry, ParsesHostAndPortAtTheLastColon) {
    struct Case {
        const char* entry;
        bool ok;
        const char* host;
        int port;
    };
    // An IPv6 address without brackets is split at its last colon and comes back bracketed. Port
    // 0, a port above 65535, a blank before the digits, non-digits, an empty port and an entry
    // without a colon all fail.
    const Case cases[] = {
        {"a.example:7575", true, "a.example", 7575},
        {"Server.Example:7574", true, "Server.Example", 7574},
        {"fe80::1:7575", true, "[fe80::1]", 7575},  // as older versions stored an IPv6 address
        {"[::1]:7575", true, "[::1]", 7575},
        // what the resolver may take: numbers it reads as 127.0.0.1, a long label, a non-ASCII name
        {"127.1:7575", true, "127.1", 7575},
        {"2130706433:7575", true, "2130706433", 7575},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.test:7575", true,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.test", 7575},
        {"s\xC3\xA9rver.test:7575", true, "s\xC3\xA9rver.test", 7575},
        {"not a host:7575", false, "", 0},
        {"", false, "", 0},
        {"host:", false, "", 0},
        {"host:75x", false, "", 0},
        {"host: 75", false, "", 0},
        {"host", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:99999999999999999999", false, "", 0},
        {"4fTzq8Lb2R6xYw1Nk-3Jd9u", false, "", 0},  // a rendezvous address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        wxString host;
        int port = 0;
        ASSERT_EQ(ManualLookupService::parseEntry(wxString::FromUTF8(c.entry), &host, &port), c.ok);
        // For an entry that fails, host and port are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(host, wxString::FromUTF8(c.host));
        EXPECT_EQ(port, c.port);
    }
}

// Ports match whole comma-separated pieces only: 75 is not found in "7574,443", "7574x" is not
// 7574, and an empty list matches nothing.
TEST(ManualLookupEntry, ContainsPortMatchesWholePieces) {
    EXPECT_TRUE(ManualLookupService::containsPort(7574, "7574"));
    EXPECT_TRUE(ManualLookupService::containsPort(443, "7574,443"));
    EXPECT_FALSE(ManualLookupService::containsPort(75, "7574,443"));
    EXPECT_FALSE(ManualLookupService::containsPort(7574, "7574x"));
    EXPECT_FALSE(ManualLookupService::containsPort(7574, ""));
}


TEST_F(ManualFixture, OffersEveryHostPortEntryWithTlsOnTheConfiguredPorts) {
    // Of the six pieces, three are offered: the empty piece, "host:" and the entry without a colon
    // are dropped, and the others keep their order.
    app.set("/Settings/ManualHubs", "a.example:7575,,b.example:7574,c.example:443,host:,4fTzq8Lb2R6xYw1Nk-3Jd9u");
    // Ports 7574 and 443 are the TLS ports, so b.example and c.example come out secure and
    // a.example does not.
    app.set("/General/SSLPort", "7574,443");
    make().connectToHubs();
    ASSERT_TRUE(found.waitFor(3));
    // waitFor returns at three entries; pumping once more then shows that no fourth arrives.
    testsupport::pumpPending();
    ASSERT_EQ(found.found.size(), 3u);
    struct Expect {
        const char* host;
        int port;
        bool secure;
    };
    const Expect expected[] = {{"a.example", 7575, false}, {"b.example", 7574, true}, {"c.example", 443, true}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].host);
        EXPECT_EQ(found.found[i].transport->getHost(), expected[i].host);
        EXPECT_EQ(found.found[i].transport->getPort(), expected[i].port);
        EXPECT_EQ(found.found[i].transport->isSecure(), expected[i].secure);
        EXPECT_EQ(found.found[i].label, wxString::Format("%s:%d", expected[i].host, expected[i].port));
        EXPECT_EQ(found.found[i].source, service.get());
    }
}


TEST_F(ManualFixture, DelayedStartOffersTheListAndControlEventsReachIt) {
    app.set("/Settings/ManualHubs", "a.example:7575");
    // A 20 ms delay lets the service's own delayed start offer the single entry.
    make(std::chrono::milliseconds(20));
    ASSERT_TRUE(found.waitFor(1));
    // REFRESH by name offers the list again, giving a second entry.
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("Manual", LookupStateControlEvent::REFRESH));
    ASSERT_TRUE(found.waitFor(2));
    // After STOP to "Manual" and START to another name, nothing more arrives and the count stays
    // at 2.
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("Manual", LookupStateControlEvent::STOP));
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(LookupStateControlEvent("Bonjour", LookupStateControlEvent::START));
    testsupport::pumpPending();
    EXPECT_EQ(found.found.size(), 2u);
}

TEST_F(ManualFixture, ShutdownBeforeTheDelayedStartOffersNothing) {
    app.set("/Settings/ManualHubs", "a.example:7575");
    // Shut down right after construction, before the 50 ms delay has passed.
    make(std::chrono::milliseconds(50)).shutdown();
    service.reset();  // the delayed start has ended: whatever it queued is queued now
    ASSERT_TRUE(testsupport::pumpPastQueued());
    // Nothing may have been offered once everything queued has been pumped.
    EXPECT_TRUE(found.found.empty());
}

TEST_F(ManualFixture, AddingStoresTheLowerCasedEntryAndConnectsToTheGivenHost) {
    app.set("/Settings/ManualHubs", "a.example:7575");
    make();
    // The entry is stored lower-cased after a comma, while the transport keeps the host as given.
    // Port 7575 is not secure here, with no SSLPort set, while 7574 is (see the next test).
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload("Server.Example", 7575));
    ASSERT_TRUE(found.waitFor(1));
    EXPECT_EQ(app.configReadString("/Settings/ManualHubs", ""), "a.example:7575,server.example:7575");
    EXPECT_EQ(found.found[0].transport->getHost(), "Server.Example");
    EXPECT_FALSE(found.found[0].transport->isSecure());
    EXPECT_EQ(found.found[0].label, "server.example:7575");

    const int writes = app.writeCount();
    // The same server in another letter case counts as already listed, so there is no write and no
    // offer.
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload("server.example", 7575));
    testsupport::pumpPending();
    EXPECT_EQ(app.writeCount(), writes) << "an entry already listed is neither written nor offered";
    EXPECT_EQ(found.found.size(), 1u);
}

TEST_F(ManualFixture, AddingToAnEmptyListWritesNoLeadingComma) {
    make();
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload("b.example", 7574));
    ASSERT_TRUE(found.waitFor(1));
    // With no list stored, the new entry is the whole value and needs no comma.
    EXPECT_EQ(app.configReadString("/Settings/ManualHubs", ""), "b.example:7574");
    EXPECT_TRUE(found.found[0].transport->isSecure());
}

TEST_F(ManualFixture, RemovingDeletesExactMatchesOnly) {
    struct Case {
        const char* list;
        const char* host;
        int port;
        const char* after;
        bool written;
    };
    // Removal needs the whole port to match: a.example:75 goes while a.example:7575 stays. Host
    // A.Example removes every a.example:7575 entry, but a stored "A.Example:7575" is kept, so the
    // lower-cased host is compared to the entry as stored. A list that is left unchanged is not
    // written.
    const Case cases[] = {
        {"a.example:75,a.example:7575", "a.example", 75, "a.example:7575", true},
        {"a.example:7575", "a.example", 7575, "", true},
        {"x:1,a.example:7575,y:2,a.example:7575", "A.Example", 7575, "x:1,y:2", true},
        {"A.Example:7575", "A.Example", 7575, "A.Example:7575", false},
        {"a.example:7575", "a.example", 7576, "a.example:7575", false},
    };
    // One service across all cases; each case sets the list afresh and counts writes from that
    // point.
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        app.set("/Settings/ManualHubs", c.list);
        const int writes = app.writeCount();
        Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload(c.host, c.port));
        testsupport::pumpPending();
        // The "?" default tells an empty stored list, as in the second case, apart from a missing
        // key.
        EXPECT_EQ(app.configReadString("/Settings/ManualHubs", "?"), c.after);
        EXPECT_EQ(app.writeCount() != writes, c.written);
    }
}

// An IPv6 address is stored, offered and compared in brackets; the form older versions stored (without
// brackets) is still removed.
TEST_F(ManualFixture, AnIpv6AddressIsStoredAndOfferedInBrackets) {
    make();
    // "::1" is stored as "[::1]:47330", and the transport's host is bracketed too.
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload("::1", 47330));
    ASSERT_TRUE(found.waitFor(1));
    EXPECT_EQ(app.configReadString("/Settings/ManualHubs", ""), "[::1]:47330");
    EXPECT_EQ(found.found[0].transport->getHost(), "[::1]");
    EXPECT_EQ(found.found[0].label, "[::1]:47330");
    const int writes = app.writeCount();
    // The bracketed form of the same address is found already listed, so nothing is written.
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload("[::1]", 47330));
    testsupport::pumpPending();
    EXPECT_EQ(app.writeCount(), writes) << "the same server in either form";

    app.set("/Settings/ManualHubs", "[fe80::1]:7575,a.example:1,fe80::1:7575");
    // Removing fe80::1 deletes both the bracketed entry and the unbracketed form, keeping only
    // a.example:1.
    Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload("fe80::1", 7575));
    testsupport::pumpPending();
    EXPECT_EQ(app.configReadString("/Settings/ManualHubs", ""), "a.example:1");
}

// A host that cannot be a host name (over 253 characters) is neither stored nor offered; a stored one is
// skipped with one log line a run, however often the list is offered.
TEST_F(ManualFixture, AHostThatCannotBeAHostNameIsRefusedEverywhere) {
    LogCapture log;
    const std::string longName = std::string(300, 'a');
    // A 300-character host first, then a valid one, so the skip is seen beside a normal offer.
    app.set("/Settings/ManualHubs", longName + ":7575,a.example:7575");
    make();
    // The list is offered twice, by connectToHubs and by refresh: two a.example servers arrive,
    // yet the skip is logged once.
    service->connectToHubs();
    service->refresh();
    ASSERT_TRUE(found.waitFor(2));
    testsupport::pumpPending();
    EXPECT_EQ(found.found.size(), 2u);
    for (const auto& server : found.found) EXPECT_EQ(server.transport->getHost(), "a.example");
    // The logged entry is cut to its first 40 characters plus "...", followed by its full length.
    EXPECT_EQ(log.count("Manual server list: an entry is skipped: \"" + longName.substr(0, 40) +
                        "...\" (300 characters) is not a host name: a host name has at most 253 characters."),
              1);

    const int writes = app.writeCount();
    // 8000 characters is over the 253 limit, and "hello world" contains a blank; neither is
    // written or offered, and each logs a "not added" line.
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload(wxString(std::string(8000, 'b')), 7575));
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload("hello world", 7575));
    testsupport::pumpPending();
    EXPECT_EQ(app.writeCount(), writes);
    EXPECT_EQ(found.found.size(), 2u);
    EXPECT_TRUE(log.contains("Manual server list: not added: \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb...\" (8000 "
                             "characters) is not a host name"));
    EXPECT_TRUE(log.contains("Manual server list: not added: \"hello world\" is not a host name or an IP address."));
}
