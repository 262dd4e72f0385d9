/*
 * Tests three parts that DeviceUsage drives. HookRunner runs queued jobs of (key, command) pairs
 * in order, logs each raw status, enforces a time limit, and on shutdown kills the running command
 * and drops waiting jobs and follow-ups. MainThreadTimers runs delayed actions on the main thread
 * in deadline order. ClientHooks builds and looks up hook keys, turns custom-event texts into bus
 * events, installs or removes only client hook keys, and escapes hostile server serials.
 * HookFixture gives each ClientHooks test a DeviceUsage whose hooks side is bound to the bus, with
 * a 50 ms delay unit.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/config.h>

#include "support/BusRecorder.h"
#include "UseTestHost.h"
#include "core/DeviceUsage.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ClientHookPayload.h"
#include "core/AutoUseKeys.h"
#include "foundation/PortPowerControlPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/StartedTimers.h"
#include "support/WxPrinters.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;
using testsupport::pumpUntil;
using testsupport::readFile;
using Kind = ClientHooks::Kind;

namespace {
// The members are built before the constructor body runs, so host, timers and usage exist before
// the app is ensured and the hooks side binds. The destructor unbinds that side so no handler
// outlives the fixture.
struct HookFixture {
    HookFixture() {
        testsupport::ensureApp();
        usage.hooks().bindEvents();
    }
    ~HookFixture() { usage.hooks().unbindEvents(); }
    UseTestHost host;
    testsupport::StartedTimers timers;
    // PowerCycle's lower bound of 50 ms is checked against this delay unit.
    DeviceUsage usage{host, timers, 50ms, 3s};
};

// Wraps a path in single quotes so that a temp directory path containing spaces stays one shell
// word.
std::string quoted(const std::string& path) { return "'" + path + "'"; }
}  // namespace

TEST(HookRunner, RunsJobsInOrderLogsStatusAndThenTheFollowUp) {
    testsupport::ensureApp();
    testsupport::TempDir dir;
    const std::string out = quoted(dir.file("out"));
    LogCapture log;
    HookRunner runner(5s);
    bool followed = false;
    // The follow-up reads the file. It only counts as followed if both commands of this job have
    // already written, so it proves the follow-up runs after the job's last command.
    ASSERT_TRUE(runner.submit({{{"/Events/a", "echo one >> " + out}, {"/Events/b", "echo two >> " + out + "; exit 3"}},
                               [&] { followed = readFile(dir.file("out")) == "one\ntwo\n"; }}));
    // This job is submitted second and its "three" is expected last, which shows that jobs run in
    // the order they were submitted.
    ASSERT_TRUE(runner.submit({{{"/Events/c", "echo three >> " + out}}, nullptr}));
    ASSERT_TRUE(pumpUntil([&] { return runner.busyCount() == 0; }));
    EXPECT_TRUE(followed);
    EXPECT_EQ(readFile(dir.file("out")), "one\ntwo\nthree\n");
    EXPECT_TRUE(log.contains("Executed /Events/a \"echo one >> " + out + "\" returned 0"));
    // The exit code 3 is logged as 768, the raw wait status (3 << 8), not the plain exit code.
    EXPECT_TRUE(log.contains("Executed /Events/b \"echo two >> " + out + "; exit 3\" returned 768"));
}

TEST(HookRunner, TimeLimitKillsTheCommandAndItsChildrenAndTheJobGoesOn) {
    testsupport::ensureApp();
    LogCapture log;
    HookRunner runner(300ms);
    bool followed = false;
    auto start = std::chrono::steady_clock::now();
    // One sleep runs in the background and one in the foreground. The job must still end far
    // sooner than 30 s, and its follow-up still runs after the timeout.
    ASSERT_TRUE(runner.submit({{{"/Events/slow", "sleep 30 & sleep 30"}}, [&] { followed = true; }}));
    ASSERT_TRUE(pumpUntil([&] { return runner.busyCount() == 0; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(followed);
    EXPECT_TRUE(log.contains("did not finish within"));
    EXPECT_TRUE(log.contains("returned 9"));  // killed by SIGKILL
}

TEST(HookRunner, ShutdownKillsTheRunningCommandAndDropsWaitingWorkAndFollowUps) {
    testsupport::ensureApp();
    testsupport::TempDir dir;
    // Here the second argument is the size of the waiting queue. Once the first job is running,
    // two more jobs fit and a fourth is refused.
    HookRunner runner(60s, 2);
    bool followed = false;
    ASSERT_TRUE(runner.submit({{{"k", "touch " + quoted(dir.file("started")) + "; sleep 30"}}, [&] { followed = true; }}));
    // Waiting until the command has created "started" means the first job has left the queue
    // before the queue's capacity is probed.
    ASSERT_TRUE(testsupport::waitFor([&] { return access(dir.file("started").c_str(), F_OK) == 0; }, 5s));
    ASSERT_TRUE(runner.submit({{{"k", "touch " + quoted(dir.file("second"))}}, nullptr}));
    ASSERT_TRUE(runner.submit({{{"k", "true"}}, nullptr}));
    EXPECT_FALSE(runner.submit({{{"k", "true"}}, nullptr}));  // the queue holds two
    auto start = std::chrono::steady_clock::now();
    runner.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The killed job's follow-up never runs.
    EXPECT_FALSE(followed);
    // The waiting job that would have created "second" was dropped without running.
    EXPECT_NE(access(dir.file("second").c_str(), F_OK), 0);
    // After shutdown, every submit is refused.
    EXPECT_FALSE(runner.submit({{{"k", "true"}}, nullptr}));
}

// No app is needed because runCommand is static and is called directly, without the event loop.
TEST(HookRunner, CommandsSeeNoDescriptorOfTheClient) {
    testsupport::TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // inheritable on purpose
    bool timedOut = false;
    // Through /proc/self/fd, the shell prints which of the client's pipe descriptors it can see,
    // then reads one line from stdin and writes it in brackets.
    std::string command = "for fd in " + std::to_string(fds[0]) + " " + std::to_string(fds[1]) +
                          "; do [ -e /proc/self/fd/$fd ] && echo $fd; done > " + quoted(dir.file("out")) +
                          "; read line; echo \"[$line]\" >> " + quoted(dir.file("out"));
    // runCommand returns the raw status, so 0 means the shell exited normally with code 0.
    EXPECT_EQ(HookRunner::runCommand(command, 5s, -1, &timedOut), 0);
    EXPECT_EQ(readFile(dir.file("out")), "[]\n");  // no inherited pipe; stdin is /dev/null
    close(fds[0]);
    close(fds[1]);
}

TEST(MainThreadTimers, ActionsRunOnTheMainThreadInDeadlineOrder) {
    testsupport::ensureApp();
    testsupport::StartedTimers service;
    // Delays are counted in units of 40 ms.
    MainThreadTimers timers(service, 40ms);
    std::vector<int> ran;
    bool onMain = true;
    const auto mainId = std::this_thread::get_id();
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration secondAt{};
    // This action is scheduled first but for 2 units, so it must run after the 1-unit action and
    // no sooner than 2 × 40 ms = 80 ms.
    timers.schedule(2, [&] {
        ran.push_back(2);
        secondAt = std::chrono::steady_clock::now() - start;
        // onMain is ANDed across both actions, so a single run off the main thread leaves it
        // false.
        onMain = onMain && std::this_thread::get_id() == mainId;
    });
    timers.schedule(1, [&] {
        ran.push_back(1);
        onMain = onMain && std::this_thread::get_id() == mainId;
    });
    ASSERT_TRUE(pumpUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onMain);
    EXPECT_GE(secondAt, 80ms);
    EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST(MainThreadTimers, ShutdownCancelsWaitingAndHandedOverActions) {
    testsupport::ensureApp();
    testsupport::StartedTimers service;
    MainThreadTimers timers(service, 10ms);
    int ran = 0;
    // A delay of 0 units gets the action handed to the main thread almost at once, but it only
    // runs when events are pumped.
    timers.schedule(0, [&] { ++ran; });   // handed to the main thread almost at once, not yet run
    timers.schedule(100, [&] { ++ran; });
    // handedCount of 1 means the action was posted to the main thread but, with nothing pumping,
    // has not run yet.
    ASSERT_TRUE(testsupport::waitFor([&] { return timers.handedCount() == 1; }, 5s));  // no pumping: it stays queued
    timers.shutdown();
    // Once shutdown has happened, schedule returns false.
    EXPECT_FALSE(timers.schedule(0, [&] { ++ran; }));
    ASSERT_TRUE(testsupport::pumpPastQueued());  // the timers have ended: the handed action had its turn
    // ran stays 0 even after the queued events are processed, so shutdown also cancelled the
    // action that had already been handed over, not only the one still waiting.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST(ClientHooks, KeysAndLookupOrder) {
    HookFixture f;
    f.host.addServer(1);
    DeviceEvent& device = f.host.addDevice(1, 7);
    // The second argument selects the key form. 1 gives vendor.product.address.serial
    // (1234.5678.7.SN1), 2 gives vendor.product, and 3 gives the serial alone.
    EXPECT_EQ(ClientHooks::hookKey(Kind::BeforeBind, 1, device, "SN1"), "/Events/onClientBeforeBind.1234.5678.7.SN1");
    EXPECT_EQ(ClientHooks::hookKey(Kind::AfterUnbind, 2, device, "SN1"), "/Events/onClientAfterUnbind.1234.5678");
    EXPECT_EQ(ClientHooks::hookKey(Kind::BeforeUnbind, 3, device, "SN1"), "/Events/onClientBeforeUnbind.SN1");
    for (const char* kind : {"onClientBeforeBind", "onClientAfterBind"}) {
        f.host.app.set(wxString::Format("/Events/%s.SN1", kind), "three");
        f.host.app.set(wxString::Format("/Events/%s.1234.5678", kind), "");  // empty still counts
        f.host.app.set(wxString::Format("/Events/%s.1234.5678.7.SN1", kind), "one");
    }
    // For AfterBind only the vendor.product and serial-only entries remain.
    f.host.app.remove("/Events/onClientAfterBind.1234.5678.7.SN1");
    // BeforeBind finds all three entries, narrowest first: the full key ("one"), then
    // vendor.product (""), then serial-only ("three").
    auto before = f.usage.hooks().findHooks(Kind::BeforeBind, device, "SN1");
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].command, "one");
    EXPECT_EQ(before[1].command, "");
    EXPECT_EQ(before[2].command, "three");
    auto after = f.usage.hooks().findHooks(Kind::AfterBind, device, "SN1");
    // Only the vendor.product entry is returned here even though a serial-only AfterBind entry
    // exists, so which key forms are consulted depends on the kind.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].key, "/Events/onClientAfterBind.1234.5678");
    // No AfterUnbind key is set, so the lookup is empty.
    EXPECT_TRUE(f.usage.hooks().findHooks(Kind::AfterUnbind, device, "SN1").empty());
}

TEST(ClientHooks, CustomEventTexts) {
    HookFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    struct Case {
        const char* text;
        EventId id;
        const char* sent;  // the text passed on (EVT_SET_SERVER_CUSTOM_EVENT_HANDLER,
                           // EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER), or "on"/"off" for EVT_PORT_POWER_CONTROL
    };
    // Names are matched without regard to case. Only an exact "port=on" or "port=off" becomes
    // power control, so "port=onx" goes unchanged to the server handler. For server texts only the
    // uppercase vendor and product placeholders are filled in. Client hook texts also get
    // $ADDRESS$ and $SERVER_SERIAL$ filled in.
    const Case cases[] = {
        {"power_cycle_port", EVT_POWER_CYCLE_PORT, ""},
        {"CLAIM_PORT", EVT_CLAIM_PORT, ""},
        {"release_port", EVT_RELEASE_PORT, ""},
        {"PORT=ON", EVT_PORT_POWER_CONTROL, "on"},
        {"port=off", EVT_PORT_POWER_CONTROL, "off"},
        {"port=onx", EVT_SET_SERVER_CUSTOM_EVENT_HANDLER, "port=onx"},
        {"run $VENDOR_ID$:$PRODUCT_ID$ $ADDRESS$ $vendor_id$", EVT_SET_SERVER_CUSTOM_EVENT_HANDLER,
         "run 1234:5678 $ADDRESS$ $vendor_id$"},
        {"onclientafterbind.$VENDOR_ID$=x $ADDRESS$ $SERVER_SERIAL$", EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER,
         "onclientafterbind.1234=x 7 SN1"},
    };
    for (const Case& c : cases) {
        // The recorder sees what the custom event posts; the handlers of EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER and
        // EVT_POWER_CYCLE_PORT are unbound meanwhile.
        f.usage.hooks().unbindEvents();
        Bus::bind<EVT_REQUEST_CUSTOM_EVENT>(&f.usage.hooks(), &ClientHooks::handleRequestCustomEvent);
        BusRecorder bus({EVT_POWER_CYCLE_PORT, EVT_CLAIM_PORT, EVT_RELEASE_PORT, EVT_PORT_POWER_CONTROL,
                            EVT_SET_SERVER_CUSTOM_EVENT_HANDLER, EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER});
        Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(7, 1, c.text));
        // Address 9 is not in the mirror. Because exactly one event is expected in total, this
        // post must produce nothing.
        Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(9, 1, c.text));  // not in the mirror
        testsupport::pumpPending();
        Bus::unbind<EVT_REQUEST_CUSTOM_EVENT>(&f.usage.hooks(), &ClientHooks::handleRequestCustomEvent);
        f.usage.hooks().bindEvents();
        // The recorded order must be exactly the case's single event, with nothing extra coming
        // from either post.
        ASSERT_EQ(bus.order(), std::vector<EventId>{c.id}) << c.text;
        if (c.id == EVT_PORT_POWER_CONTROL) {
            auto power = bus.payloads<EVT_PORT_POWER_CONTROL>()[0];
            EXPECT_EQ(power.on, std::string(c.sent) == "on") << c.text;
            EXPECT_EQ(power.address, 7u);
        } else if (c.id == EVT_SET_SERVER_CUSTOM_EVENT_HANDLER) {
            EXPECT_EQ(bus.payloads<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER>()[0].string, c.sent);
        } else if (c.id == EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER) {
            auto hook = bus.payloads<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>()[0];
            // Joining name and command with "=" rebuilds the text that was sent, for comparison.
            EXPECT_EQ(hook.name + "=" + hook.command, c.sent);
        }
    }
}

TEST(ClientHooks, InstallAndRemoveOnlyHookKeys) {
    HookFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    LogCapture log;
    // The text is split at its first "=", so the command is "a=b". The lowercase kind is stored
    // under its canonical "onClientAfterBind" spelling.
    Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(7, 1, "onclientafterbind.$VENDOR_ID$.$PRODUCT_ID$=a=b"));
    testsupport::pumpPending();
    EXPECT_EQ(f.host.app.get("/Events/onClientAfterBind.1234.5678"), "a=b");  // keys ignore case
    auto& hooks = f.usage.hooks();
    EXPECT_EQ(hooks.findHooks(Kind::AfterBind, f.host.mirror.find(1)->devices.front(), "SN1").size(), 1u);
    // A command of "remove" deletes the key, and the key name given here is matched without regard
    // to case.
    Bus::post<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(ClientHookPayload(7, 1, "ONCLIENTAFTERBIND.1234.5678", "remove"));
    testsupport::pumpPending();
    wxString value;
    EXPECT_FALSE(f.host.app.configReadString("/Events/onClientAfterBind.1234.5678", &value));

    // The refused names are: absolute or other-group paths, a kind with extra letters and no dot,
    // an unknown kind, path traversal, a backslash, an embedded "=", and embedded line breaks with
    // a group header.
    for (const char* refused : {"/General/AdminMode", "General/X", "onClientAfterBindX", "ONCLIENTFOO",
                                "onClientAfterBind.a/../../General/AdminMode", "onClientBeforeBind.a\\b",
                                "onClientBeforeBind.a=b", "onClientBeforeBind.a\n[General]\nX"}) {
        Bus::post<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(ClientHookPayload(0, 0, refused, "1"));
        testsupport::pumpPending();
        // Each refusal must be logged.
        EXPECT_TRUE(log.contains("only client hook keys")) << refused;
    }
    EXPECT_FALSE(f.host.app.configReadString("/General/AdminMode", &value));
    EXPECT_FALSE(f.host.app.configReadString("/General/X", &value));
    // A hook text without "=" installs nothing.
    Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(7, 1, "onClientBeforeBind"));  // no "="
    testsupport::pumpPending();
    EXPECT_FALSE(f.host.app.configReadString("/Events/onClientBeforeBind", &value));
    EXPECT_TRUE(ClientHooks::isClientHookText("OnClientX=1"));
    EXPECT_FALSE(ClientHooks::isClientHookText("port=on"));
}

// Hostile serials put into an installed hook: the key keeps its place (one field without "=", a line break
// or another group), the lookup of the installing server finds it, and the command prints the serial as it is.
TEST(ClientHooks, ServerSerialCannotInjectCommands) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        const char* serial;
        const char* keyPart;  // the serial as the installed key holds it
    };
    // In the key, "=", line breaks, backslashes, "/" and a leading "." are percent-encoded.
    // Quotes, "$", backticks and spaces stay as they are, because the key never reaches a shell.
    const Case cases[] = {
        {"quote", "x'; touch PWNED; echo '", "x'; touch PWNED; echo '"},
        {"subshell", "$(touch PWNED)", "$(touch PWNED)"},
        {"backticks", "`touch PWNED`", "`touch PWNED`"},
        {"equals", "a=touch PWNED;#", "a%3Dtouch PWNED;#"},
        {"equalsFirst", "=touch PWNED", "%3Dtouch PWNED"},
        {"newline", "a\n[General]\nAdminMode=1", "a%0A[General]%0AAdminMode%3D1"},
        {"group", "../General/x", "%2E.%2FGeneral%2Fx"},
        {"mixed", "a b\"c\\d$HOME", "a b\"c%5Cd$HOME"},
        {"plain", "SN-1.2", "SN-1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceEvent device;
        device.serverSerial = wxString::FromUTF8(c.serial);
        device.address = 3;
        ClientHookPayload hook;
        // Fills hook.name and hook.command from the text, with the device's serial substituted.
        ASSERT_TRUE(ClientHooks::substituteClientHook(
            wxString::Format("onClientAfterBind.$SERVER_SERIAL$=cd %s && printf '%%s' $SERVER_SERIAL$ > out",
                             quoted(dir.path())),
            device, &hook));
        // The key is the serial, escaped, and never holds "=" or a line break; lookups name it the same way.
        EXPECT_EQ(hook.name, "onClientAfterBind." + wxString::FromUTF8(c.keyPart));
        // Lookups build their qualifier from the same serial, and the AfterBind key derived from
        // it must equal the installed one.
        const wxString qualifier = AutoUseKeys::serverQualifier(device.serverSerial, device.serverSerial, "", false, false);
        EXPECT_EQ("/Events/" + hook.name, ClientHooks::hookKey(Kind::AfterBind, 3, device, qualifier));
        const wxString command = wxExpandEnvVars(hook.command);  // as the configuration does when the hook is read
        bool timedOut = false;
        // In the command the serial appears shell-quoted, so printf writes it literally.
        EXPECT_EQ(HookRunner::runCommand(command, 5s, -1, &timedOut), 0);
        EXPECT_EQ(readFile(dir.file("out")), c.serial);
        // None of the serials could run "touch PWNED".
        EXPECT_NE(access(dir.file("PWNED").c_str(), F_OK), 0);
    }
    // A plain word stays bare, an empty string becomes '', and each single quote closes the
    // quoting, is escaped, and then reopens it.
    EXPECT_EQ(ClientHooks::shellQuoted("SN-1.2"), "SN-1.2");
    EXPECT_EQ(ClientHooks::shellQuoted(""), "''");
    EXPECT_EQ(ClientHooks::shellQuoted("it's"), "'it'\\''s'");
}

TEST(ClientHooks, PowerCycleSendsOffThenOnAboutOneSecondLater) {
    HookFixture f;
    BusRecorder bus({EVT_PORT_POWER_CONTROL});
    auto start = std::chrono::steady_clock::now();
    // A single power-cycle request must produce two power-control events, with the delay unit
    // between them.
    Bus::post<EVT_POWER_CYCLE_PORT>(QualifiedAddressPayload(7, 1));
    ASSERT_TRUE(pumpUntil([&] { return bus.count(EVT_PORT_POWER_CONTROL) == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);  // one delay unit of this fixture
    auto power = bus.payloads<EVT_PORT_POWER_CONTROL>();
    EXPECT_FALSE(power[0].on);
    EXPECT_TRUE(power[1].on);
    EXPECT_EQ(power[1].address, 7u);
    // The "on" event carries the address and connection id of the request.
    EXPECT_EQ(power[1].connectionId, 1);
}
