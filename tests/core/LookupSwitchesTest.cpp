/*
 * Tests LookupSwitches, which turns bus signals into start and stop calls on the discovery
 * services and keeps the saved lookup settings in step. ControlLog records those calls through the
 * callback it hands to the switches, and Fixture binds the switches to the bus. Each check pumps
 * pending events before reading the log or the settings.
 */
#include <gtest/gtest.h>

#include "core/LookupSwitches.h"
#include "foundation/EventBus.h"
#include "foundation/LookupStateControlEvent.h"
#include "support/FakeApplication.h"
#include "support/WxTestApp.h"

namespace {
// Collects the start/stop calls to the discovery services.
class ControlLog {
public:
    // The callback captures this, so ControlLog must outlive the switches. Fixture declares log
    // before switches, so it is built first and destroyed last.
    LookupSwitches::LookupControl control() {
        return [this](const wxString& name, LookupStateControlEvent::Operation operation) {
            lines_.push_back((operation == LookupStateControlEvent::START ? "start " : "stop ") + name.utf8_string());
        };
    }
    std::vector<std::string> take() {
        // Pumping first lets the posted signals be handled before the recorded lines are handed
        // back.
        testsupport::pumpPending();
        return std::move(lines_);
    }

private:
    std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;

// As Fixture's first member, this makes sure the app exists and earlier events are drained before
// the fake application and the switches are constructed.
struct AppReady {
    AppReady() {
        testsupport::ensureApp();
        testsupport::pumpPending();
    }
};

struct Fixture {
    Fixture() { switches.bindEvents(); }
    AppReady ready;
    FakeApplication app;
    ControlLog log;
    LookupSwitches switches{app, log.control()};
};
}  // namespace

TEST(LookupSwitches, AutoFindTogglesFromItsDefaultAndStopsOrStartsBothServices) {
    Fixture f;
    Bus::postSignal<EVT_TOGGLE_AUTO_FIND>();
    // AutoFind starts from its default of on, so the first toggle stops both Bonjour services and
    // saves "0".
    EXPECT_EQ(f.log.take(), (Lines{"stop Bonjour", "stop Bonjour SSL"}));
    EXPECT_EQ(f.app.get("/General/AutoFind"), "0");
    Bus::postSignal<EVT_TOGGLE_AUTO_FIND>();
    EXPECT_EQ(f.log.take(), (Lines{"start Bonjour", "start Bonjour SSL"}));
    EXPECT_EQ(f.app.get("/General/AutoFind"), "1");

    Fixture withoutAutoFind;  // started with "-e": nothing saved, the default is off
    // This is set after construction and still applies, so the default is read when the toggle
    // happens and not when the switches are built.
    withoutAutoFind.app.flags.autoFind = false;
    Bus::postSignal<EVT_TOGGLE_AUTO_FIND>();
    testsupport::pumpPending();
    EXPECT_EQ(withoutAutoFind.app.get("/General/AutoFind"), "1");
}

TEST(LookupSwitches, ReverseListenersToggleAndDisableAutoFindAlwaysStops) {
    Fixture f;
    Bus::postSignal<EVT_TOGGLE_REVERSE_LOOKUP>();
    // Two toggles start and then stop the listener, leaving "0" saved.
    Bus::postSignal<EVT_TOGGLE_REVERSE_LOOKUP>();
    EXPECT_EQ(f.log.take(), (Lines{"start Reverse", "stop Reverse"}));
    EXPECT_EQ(f.app.get("/General/ReverseLookup"), "0");
    Bus::postSignal<EVT_TOGGLE_SSL_REVERSE_LOOKUP>();
    EXPECT_EQ(f.log.take(), (Lines{"start SSLReverse"}));
    EXPECT_EQ(f.app.get("/General/SSLReverseLookup"), "1");
    f.app.set("/General/AutoFind", "0");
    // DisableAutoFind stops both services even when AutoFind is already saved as "0".
    Bus::postSignal<EVT_DISABLE_AUTO_FIND>();
    EXPECT_EQ(f.log.take(), (Lines{"stop Bonjour", "stop Bonjour SSL"}));
    EXPECT_EQ(f.app.get("/General/AutoFind"), "0");
}

TEST(LookupSwitches, ClientCommandSwitchesMessageTracing) {
    Fixture f;
    struct Case {
        const char* command;
        bool traced;
    };
    // Any value other than "off", compared without regard to case, turns tracing on, so "maybe"
    // also traces.
    const Case cases[] = {{"TRACEMSGS=ON", true}, {"traceMsgs=maybe", true}, {"tracemsgs=off", false}};
    for (const Case& c : cases) {
        Bus::postText<EVT_SEND_USERSPACE_COMMAND>(c.command);
        testsupport::pumpPending();
        EXPECT_EQ(f.app.flags.traceMsgs, c.traced) << c.command;
    }
}
