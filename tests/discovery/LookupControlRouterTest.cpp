/*
 * Checks how LookupControlRouter routes EVT_LOOKUP_STATE_CONTROL to the services its callback
 * returns. A request goes by exact name, or to every service on an empty name; it stops reaching a
 * service once that service shuts down, and stops reaching any once the router is destroyed.
 * ProbeService only counts the calls it receives. postControl pumps pending events, so each check
 * sees the delivery's outcome.
 */
#include <gtest/gtest.h>

#include "discovery/LookupControlRouter.h"
#include "discovery/LookupService.h"
#include "foundation/EventBus.h"
#include "foundation/LookupStateControlEvent.h"
#include "support/FakeApplication.h"
#include "support/WxTestApp.h"

namespace {

// Counts the operations that EVT_LOOKUP_STATE_CONTROL reaches.
class ProbeService : public LookupService {
public:
    ProbeService(Application* app, const wxString& name) : LookupService(app, name, "probe") {}
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void refresh() override { ++refreshes; }
    int starts = 0, stops = 0, refreshes = 0;
};

// The operation is taken as an int and cast, so the table can post 3, which its case labels an
// unknown operation.
void postControl(const wxString& name, int operation) {
    Bus::post<EVT_LOOKUP_STATE_CONTROL>(
        LookupStateControlEvent(name, static_cast<LookupStateControlEvent::Operation>(operation)));
    testsupport::pumpPending();
}

}  // namespace

TEST(LookupControlRouter, ControlEventIsAddressedByExactNameOrEmptyName) {
    testsupport::ensureApp();
    FakeApplication app;
    struct Case {
        const char* label;
        wxString name;
        int operation;
        int bonjourStarts, bonjourStops, bonjourRefreshes, manualStarts;
    };
    // Names are matched as exact text: a different letter case or a trailing blank reaches no
    // service, and an empty name reaches both.
    const Case cases[] = {
        {"empty name reaches every service", "", LookupStateControlEvent::START, 1, 0, 0, 1},
        {"exact name reaches that service only", "Bonjour", LookupStateControlEvent::STOP, 0, 1, 0, 0},
        {"refresh by name", "Bonjour", LookupStateControlEvent::REFRESH, 0, 0, 1, 0},
        {"other letter case reaches none", "bonjour", LookupStateControlEvent::START, 0, 0, 0, 0},
        {"trailing blank reaches none", "Bonjour ", LookupStateControlEvent::START, 0, 0, 0, 0},
        {"unknown operation does nothing", "", 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh services and a fresh router in each iteration, so counts start at zero and no
        // earlier router is still bound.
        ProbeService bonjour(&app, "Bonjour");
        ProbeService manual(&app, "Manual");
        LookupControlRouter router([&] { return std::vector<LookupService*>{&bonjour, &manual}; });
        postControl(c.name, c.operation);
        EXPECT_EQ(bonjour.starts, c.bonjourStarts);
        EXPECT_EQ(bonjour.stops, c.bonjourStops);
        EXPECT_EQ(bonjour.refreshes, c.bonjourRefreshes);
        EXPECT_EQ(manual.starts, c.manualStarts);
        // Shut down before the services leave scope at the end of the iteration.
        bonjour.shutdown();
        manual.shutdown();
    }
}

TEST(LookupControlRouter, ShutdownEndsTheServicesControl) {
    testsupport::ensureApp();
    FakeApplication app;
    ProbeService service(&app, "Bonjour");
    LookupControlRouter router([&] { return std::vector<LookupService*>{&service}; });
    // The router still exists here, yet a service that has shut down receives no START.
    service.shutdown();
    postControl("", LookupStateControlEvent::START);
    EXPECT_EQ(service.starts, 0);
}

TEST(LookupControlRouter, UnboundWhenDeleted) {
    testsupport::ensureApp();
    FakeApplication app;
    ProbeService service(&app, "Bonjour");
    {
        LookupControlRouter router([&] { return std::vector<LookupService*>{&service}; });
        postControl("", LookupStateControlEvent::REFRESH);
    }
    // Posted after the router was destroyed, so the count stays at the one REFRESH delivered
    // inside the scope.
    postControl("", LookupStateControlEvent::REFRESH);
    EXPECT_EQ(service.refreshes, 1);
}
