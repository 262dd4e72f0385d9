/*
 * Drives the device-use side of DeviceUsage from the outside. Each test builds a fresh UseFixture,
 * posts request, acknowledgement and stop events on the Bus, and pumps the wx event queue. It then
 * checks what the rig recorded, the UseTestHost counters and mirror, the configuration rules and
 * the captured log. Hook commands are stored under /Events keys as shell lines that append a word
 * to a trace file, so the order in which hooks ran can be read back. The rig is given kUnit, so a
 * configured delay of 3 is awaited as 3 × 40 ms.
 */
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "DeviceUsageRig.h"
#include "core/DeviceUsage.h"
#include "foundation/Base58.h"
#include "foundation/BindAckEvent.h"
#include "foundation/NexlumeAddress.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "foundation/StringPayload.h"
#include "foundation/UnbindAckEvent.h"
#include "support/ChildProcess.h"
#include "support/WxPrinters.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;
using testsupport::pumpPending;
using testsupport::pumpUntil;
using testsupport::readFile;

namespace {
constexpr auto kUnit = 40ms;  // one "second" of the delayed repeats in these tests

// The rig is given the use-flow side, kUnit and an event list. Every event these tests count
// through bus->count or bus->payloads appears in that list, while EVT_BIND_ACK and the stop-all
// events are only posted.
struct UseFixture : DeviceUsageRig {
    UseFixture()
        : DeviceUsageRig(Side::useFlow, kUnit,
                         {EVT_PERFORM_USE_DEVICE, EVT_PERFORM_STOP_USING_DEVICE, EVT_DISPLAY_COALESCABLE_MESSAGE_BOX,
                          EVT_REQUEST_DEVICE_PASSWORD, EVT_SET_DEVICE_PASSWORD, EVT_REQUEST_USE_DEVICE}) {}

    // A hook command that appends `word` to the fixture's trace file.
    std::string append(const std::string& word) { return "echo " + word + " >> '" + dir.file("trace") + "'"; }
    // The tests compare this with an empty string to show that no hook ran, so a trace file that
    // was never written has to read as empty.
    std::string trace() { return readFile(dir.file("trace")); }
    // Every acknowledgement carries 1 as its second field, matching the connection that
    // addServer(1) creates. Pumping at once makes the reaction, such as a message box or a rule
    // change, visible to the next check.
    void bindAck(uint32_t address, int32_t result) {
        Bus::post<EVT_BIND_ACK>(BindAckEvent(address, 1, result));
        pumpPending();
    }

    // Holds the trace file; each fixture gets its own directory, so each test starts with no
    // trace.
    testsupport::TempDir dir;
};
}  // namespace

TEST(UseFlow, UseRequestStartsTheDriverEvenForAnUnknownDeviceAndSendsNothing) {
    UseFixture f;
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    pumpPending();
    // The device was never added, yet the driver is still bound first: the start count goes from 0
    // to 1 while no use is performed.
    EXPECT_EQ(f.host.driverStarts, 1);
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 0u);

    // The driver cannot start: nothing runs and nothing is sent; a later request tries again.
    f.host.driverExists = false;
    f.host.driverCanStart = false;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    // The hook runs only for a request that gets past the driver, so the failing request below
    // leaves the trace untouched.
    f.host.app.set("/Events/onClientBeforeBind.SN1", f.append("hook"));
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    pumpPending();
    // The Failed answer stops the request before any hook and before the use event.
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 0u);
    f.host.driverCanStart = true;
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    // pumpUntil is needed because the before-bind hook runs off the main thread and the use event
    // follows it.
    ASSERT_TRUE(pumpUntil([&] { return f.bus->count(EVT_PERFORM_USE_DEVICE) == 1; }));
    EXPECT_EQ(f.host.driverStarts, 2);
    // A single line: the failed attempt ran no hook.
    EXPECT_EQ(f.trace(), "hook\n");
}

// The bridge opens off the main thread: use requests made meanwhile wait (one per device) and run once it is
// bound; when it could not be opened they are dropped.
TEST(UseFlow, UseRequestsWaitForTheOpeningDriver) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    f.host.addDevice(1, 8);
    // driverOpens makes bindClientDriver answer Opening, so the requests wait instead of running.
    f.host.driverOpens = true;
    // Three requests for two devices: the repeat for 7 joins the first, leaving two waiting.
    for (uint32_t address : {7u, 8u, 7u}) Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, 1));
    pumpPending();
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 0u);

    f.host.driverOpens = false;
    f.host.driverExists = true;
    // Outcome 1 reports that the bridge opened; driverExists was set just above, so the replayed
    // requests find the driver Ready.
    Bus::postNumber<EVT_DRIVER_OPEN_DONE>(1);
    ASSERT_TRUE(pumpUntil([&] { return f.bus->count(EVT_PERFORM_USE_DEVICE) == 2; }));
    // The extra pump gives a third use the chance to appear; the count staying at 2 shows the
    // duplicate was not kept.
    pumpPending();
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 2u);

    f.host.driverExists = false;
    f.host.driverOpens = true;
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    pumpPending();
    // Outcome 0: the open failed, so the single waiting request is discarded rather than run.
    Bus::postNumber<EVT_DRIVER_OPEN_DONE>(0);
    pumpPending();
    pumpPending();
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 2u);
    EXPECT_TRUE(f.log.contains("1 use request(s) dropped: the driver could not be opened"));
}

TEST(UseFlow, BeforeBindHooksRunOnEveryLevelInOrderThenTheBindIsSent) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7, 3);  // in use by someone: the request still goes to the server
    f.host.app.set("/Events/onClientBeforeBind.SN1", f.append("three"));
    f.host.app.set("/Events/onClientBeforeBind.1234.5678", f.append("two"));
    // The sleep in the most specific hook shows that the next hook waits for it to finish; if the
    // hooks were started together, "two" or "three" would be written first.
    f.host.app.set("/Events/onClientBeforeBind.1234.5678.7.SN1", f.append("one") + "; sleep 0.1");
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    ASSERT_TRUE(pumpUntil([&] { return f.bus->count(EVT_PERFORM_USE_DEVICE) == 1; }));
    // The keys run from most to least specific (model, address and serial, then model, then serial
    // alone), whatever order they were set in.
    EXPECT_EQ(f.trace(), "one\ntwo\nthree\n");
    // The bind goes out with the requested address and connection unchanged.
    auto use = f.bus->payloads<EVT_PERFORM_USE_DEVICE>()[0];
    EXPECT_EQ(use.address, 7u);
    EXPECT_EQ(use.connectionId, 1);
    EXPECT_TRUE(f.log.contains("Executed /Events/onClientBeforeBind.1234.5678.7.SN1"));
}

TEST(UseFlow, ASlowHookDoesNotStallOtherRequests) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    // Device 8 is bound to this client, so the stop-all-local below has a device to stop.
    f.host.addDevice(1, 8, 3, true);
    // The half-second before-bind hook keeps the use request busy off the main thread.
    f.host.app.set("/Events/onClientBeforeBind.SN1", "sleep 0.5");
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    Bus::postSignal<EVT_STOP_USING_ALL_LOCAL>();
    // The stop has to arrive within 500 ms, before the hook ends, so it is not queued behind the
    // waiting bind.
    ASSERT_TRUE(pumpUntil([&] { return f.bus->count(EVT_PERFORM_STOP_USING_DEVICE) == 1; }, 500ms));
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 0u);
    // The bind still goes out once the hook finishes.
    EXPECT_TRUE(pumpUntil([&] { return f.bus->count(EVT_PERFORM_USE_DEVICE) == 1; }, 5s));
}

TEST(UseFlow, BindSuccessRunsTheFirstAfterBindHookAndStoresTheWaitingPassword) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    f.host.app.set("/Events/onClientAfterBind.SN1", f.append("server"));
    f.host.app.set("/Events/onClientAfterBind.1234.5678", f.append("model"));
    // A password waiting for address 7 on connection 1.
    f.host.mirror.pendingDevicePasswords.push_back(AddressConnIdStringPayload(7, 1, "pw"));
    f.bindAck(0, 0);  // address 0: nothing at all
    EXPECT_EQ(f.host.mirror.pendingDevicePasswords.size(), 1u);
    // A success (result 0) for address 7 moves the waiting password into the saved list and runs
    // one after-bind hook.
    f.bindAck(7, 0);
    // Waiting for the runner to go idle as well as for text means that no second hook could still
    // append afterwards.
    ASSERT_TRUE(pumpUntil([&] { return f.usage.hookRunner().busyCount() == 0 && !f.trace().empty(); }));
    // Only the model-level hook ran: for after-bind the first matching level wins and the
    // server-level one is skipped.
    EXPECT_EQ(f.trace(), "model\n");
    // Saved as serial.address followed by the password, the same pair layout the list is read in.
    EXPECT_EQ(f.rule("/General/PresavedPasswords"), "SN1.7,pw");
    EXPECT_TRUE(f.host.mirror.pendingDevicePasswords.empty());
}

TEST(UseFlow, ErrorAnswerOfACoveredDeviceIsRetriedAfterTheConfiguredDelay) {
    // units is the least wait expected, in kUnit steps.
    struct Case { const char* setting; int units; };
    // "3" is used as given; zero, a non-number and a missing key all fall back to 2 units.
    for (Case c : {Case{"3", 3}, Case{"0", 2}, Case{"abc", 2}, Case{nullptr, 2}}) {
        UseFixture f;
        f.host.addServer(1);
        f.host.addDevice(1, 7, 3);
        // The device rule covers address 7, which turns the error answer into a retry instead of a
        // message.
        f.host.app.set(kDevice, "1");
        if (c.setting) f.host.app.set("/General/RetryAutoUseDelaySec", c.setting);
        auto start = std::chrono::steady_clock::now();
        f.bindAck(7, 1);
        ASSERT_TRUE(pumpUntil([&] { return f.bus->count(EVT_REQUEST_USE_DEVICE) == 1; }));
        // With kUnit at 40 ms, case "3" must wait at least 120 ms and the fallback cases at least
        // 80 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - start, kUnit * c.units) << (c.setting ? c.setting : "missing");
        EXPECT_EQ(f.bus->count(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX), 0u);
        // An error answer leaves the covering rule on.
        EXPECT_EQ(f.rule(kDevice), "1");
        EXPECT_TRUE(f.log.contains("Retrying to use device at address 7 on server Hub (127.0.0.1:7575), the previous "
                                   "bind failed with an error (see server log)"));
    }
}

TEST(UseFlow, ErrorAnswersWithoutACoveringRuleShowTheMessage) {
    UseFixture f;
    f.host.addServer(1);
    // No rule is set, so nothing covers the device.
    f.host.addDevice(1, 7);
    f.bindAck(7, 1);
    f.bindAck(0, 6);  // address 0: the same message, whatever the result
    // Result 5 gives neither a message nor a retry, so only the two boxes from the first two
    // answers remain.
    f.bindAck(7, 5);  // no reaction
    auto boxes = f.bus->payloads<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "There was a error using this device.\n");
    EXPECT_EQ(boxes[0].style, 516);
    // Without a covering rule there is no retry.
    EXPECT_EQ(f.bus->count(EVT_REQUEST_USE_DEVICE), 0u);
}

TEST(UseFlow, NotAuthorizedSwitchesOffDeviceLevelRules) {
    {
        UseFixture f;  // covered only by the all rule: a note in the log, no message
        f.host.addServer(1);
        f.host.addDevice(1, 7);
        f.host.app.set(kAll, "1");
        // Result 4 is the not-authorized answer.
        f.bindAck(7, 4);
        EXPECT_EQ(f.rule(kAll), "1");
        // These device-level keys were never set, yet read "0" afterwards: the answer writes them
        // as off instead of only clearing keys that were on.
        for (const wxString& key : {kDevicePort, kDevice, kPort}) EXPECT_EQ(f.rule(key), "0") << key;
        // The server-level rule is left alone and not even written.
        EXPECT_FALSE(f.has(kServer));
        EXPECT_EQ(f.bus->count(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX), 0u);
        EXPECT_TRUE(f.log.contains("Note, you are auto-using hub '127.0.0.1' but you are not authorized to use "
                                   "attached device 'Stick'"));
    }
    UseFixture f;  // covered by the device rule: the message
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    f.host.app.set(kDevice, "1");
    f.bindAck(7, 4);
    EXPECT_EQ(f.rule(kDevice), "0");
    auto boxes = f.bus->payloads<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>();
    // Two boxes: the switch-off notice first, then the authorization message.
    ASSERT_EQ(boxes.size(), 2u);
    // The rule does not go off without a word, and the device and its server are named: the answer may
    // come for any of several requests.
    EXPECT_EQ(boxes[0].text, "\"Auto-Use Device\" was switched off: Stick on Hub is not open to this user.");
    EXPECT_EQ(boxes[1].text, "Stick on Hub: You are not authorized to access this device.");
}

TEST(UseFlow, PasswordRequiredWithoutASavedPasswordSwitchesEveryRuleOffAndAsks) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    f.host.app.set(kPort, "1");
    f.host.app.set(kAll, "1");
    // Result 6 asks for a password, and none is saved.
    f.bindAck(7, 6);
    // Every rule, including the three that were never set, reads "0" afterwards.
    for (const wxString& key : {kAll, kServer, kDevicePort, kDevice, kPort}) EXPECT_EQ(f.rule(key), "0") << key;
    auto asks = f.bus->payloads<EVT_REQUEST_DEVICE_PASSWORD>();
    ASSERT_EQ(asks.size(), 1u);
    // The first request for this device is not flagged as wrong.
    EXPECT_FALSE(asks[0].wrongPassword);
    // The rules that went off are told, once: after that no rule covers the device.
    const auto boxes = f.bus->payloads<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "\"Auto-Use All Devices\" and \"Auto-Use Port\" were switched off: Stick on Hub asks for a password.");
    EXPECT_TRUE(f.log.contains(boxes[0].text));
    // Result 7 counts as a refused password: a second prompt marked wrong, nothing sent
    // automatically, and no new box, since no rule is on any more.
    f.bindAck(7, 7);
    asks = f.bus->payloads<EVT_REQUEST_DEVICE_PASSWORD>();
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_TRUE(asks[1].wrongPassword);
    EXPECT_EQ(f.bus->count(EVT_SET_DEVICE_PASSWORD), 0u);
    EXPECT_EQ(f.bus->count(EVT_DISPLAY_COALESCABLE_MESSAGE_BOX), 1u);
}

TEST(UseFlow, ASavedPasswordIsSentOnceAndNotAgainAfterTheServerRefusesIt) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    f.host.app.set(kPort, "1");
    // Pairs are serial.address then password; "sn1.7" still matches server SN1, so the serial
    // compares without regard to case, and "other.1" is passed over.
    f.host.app.set("/General/PresavedPasswords", "other.1,x,sn1.7,secret");
    // The saved password goes to the server instead of a prompt.
    f.bindAck(7, 6);
    auto sent = f.bus->payloads<EVT_SET_DEVICE_PASSWORD>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].string, "secret");
    EXPECT_EQ(f.rule(kPort), "1");  // a saved password may still succeed: the rules stay
    EXPECT_EQ(f.bus->count(EVT_REQUEST_DEVICE_PASSWORD), 0u);
    EXPECT_TRUE(f.log.contains("Sending presaved password for device 7 on connection 1"));

    f.bindAck(7, 7);  // the saved password was wrong
    // A later password request after the refusal does not resend the saved password.
    f.bindAck(7, 6);
    EXPECT_EQ(f.bus->count(EVT_SET_DEVICE_PASSWORD), 1u);
    auto asks = f.bus->payloads<EVT_REQUEST_DEVICE_PASSWORD>();
    ASSERT_EQ(asks.size(), 2u);
    // Both prompts are marked wrong, the one after the refusal and the one after the later
    // request, because the saved password failed.
    EXPECT_TRUE(asks[0].wrongPassword);
    EXPECT_TRUE(asks[1].wrongPassword);
    EXPECT_EQ(f.rule(kPort), "0");  // no usable password: the rule that caused the attempts goes off
    EXPECT_EQ(f.rule("/General/PresavedPasswords"), "other.1,x,sn1.7,secret");  // kept until the user changes it
}

TEST(UseFlow, InServiceModeARefusedSavedPasswordOnlyLogs) {
    UseFixture f;
    // Service mode: no prompt may be shown.
    f.host.app.flags.daemonMode = true;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    f.host.app.set("/General/PresavedPasswords", "SN1.7,secret");
    f.bindAck(7, 6);
    // The refusal is only logged; no prompt follows and the password is not resent.
    f.bindAck(7, 7);
    EXPECT_EQ(f.bus->count(EVT_SET_DEVICE_PASSWORD), 1u);
    EXPECT_EQ(f.bus->count(EVT_REQUEST_DEVICE_PASSWORD), 0u);
    EXPECT_TRUE(f.log.contains("The saved password for device 7 on connection 1 was refused; it is not sent again"));
}

TEST(UseFlow, TryAgainRequestsAreKeptInOrderWithDuplicates) {
    UseFixture f;
    Bus::post<EVT_REQUEST_BIND_TRY_AGAIN>(QualifiedAddressPayload(7, 1));
    Bus::post<EVT_REQUEST_BIND_TRY_AGAIN>(QualifiedAddressPayload(7, 1));
    pumpPending();
    // Both identical requests are kept: the list takes duplicates in arrival order.
    EXPECT_EQ(f.host.mirror.bindTryAgainDevices.size(), 2u);
}

TEST(UseFlow, UnbindAnswerNotesAKickOffAndRunsTheAfterUnbindHook) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7, 3, true);
    f.host.addDevice(1, 8, 3, false);
    // $0 expands to the name of the shell running the hook, which the trace expects to be sh.
    // Device 8's more specific key replaces this one, so "sh" comes from device 7 only.
    f.host.app.set("/Events/onClientAfterUnbind.SN1", f.append("$0"));
    // Devices' hooks run side by side: device 8's waits for device 7's line, so the trace has one order.
    f.host.app.set("/Events/onClientAfterUnbind.1234.5678.8.SN1",
                   "until grep -qs sh '" + f.dir.file("trace") + "'; do sleep 0.01; done; " + f.append("eight"));
    Bus::post<EVT_UNBIND_ACK>(UnbindAckEvent(7, 1, 2));
    Bus::post<EVT_UNBIND_ACK>(UnbindAckEvent(8, 1, 2));  // another client's device: no note
    Bus::post<EVT_UNBIND_ACK>(UnbindAckEvent(9, 1, 2));  // unknown: nothing
    pumpPending();
    // 9 is the length of "sh\neight\n" (3 + 6 characters), so both hooks have written.
    ASSERT_TRUE(pumpUntil([&] { return f.usage.hookRunner().busyCount() == 0 && f.trace().size() >= 9; }));
    EXPECT_EQ(f.trace(), "sh\neight\n");
    // Only device 7, the one bound to this client, is recorded as kicked off.
    ASSERT_EQ(f.host.mirror.kickedOffDevices.size(), 1u);
    EXPECT_EQ(f.host.mirror.kickedOffDevices.front().address, 7u);
    EXPECT_TRUE(f.log.contains("You were just kicked off 'Stick'"));
}

TEST(UseFlow, StopRequestByModeAndOwner) {
    struct Case {
        const char* name;
        bool mine, inMirror, admin, daemon;
        bool stopSent, hookRuns, rulesOff;
    };
    // Desktop mode stops only this client's device; administrator or service mode also stops other
    // clients' devices. A device absent from the mirror is stopped only in service mode, and then
    // no hook runs. Rules go off only for this client's own device.
    const Case cases[] = {
        {"mine", true, true, false, false, true, true, true},
        {"other client, desktop", false, true, false, false, false, false, false},
        {"other client, administrator", false, true, true, false, true, true, false},
        {"other client, service", false, true, false, true, true, true, false},
        {"unknown, service", false, false, false, true, true, false, false},
        {"unknown, desktop", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        UseFixture f;
        f.host.app.flags.adminMode = c.admin;
        f.host.app.flags.daemonMode = c.daemon;
        f.host.addServer(1);
        if (c.inMirror) f.host.addDevice(1, 7, 3, c.mine);
        f.host.app.set(kAll, "1");
        // "true" is not the literal "1" that switching off looks for.
        f.host.app.set(kDevice, "true");
        // The model-level hook takes precedence over the server-level one, so "server" never
        // appears in the trace.
        f.host.app.set("/Events/onClientBeforeUnbind.1234.5678", f.append("before"));
        f.host.app.set("/Events/onClientBeforeUnbind.SN1", f.append("server"));
        Bus::post<EVT_REQUEST_STOP_USING_DEVICE>(QualifiedAddressPayload(7, 1));
        pumpPending();
        // The before-unbind hook runs off the main thread before the stop, so a stop that is sent
        // has to be waited for.
        if (c.stopSent) {
            ASSERT_TRUE(pumpUntil([&] { return f.bus->count(EVT_PERFORM_STOP_USING_DEVICE) == 1; })) << c.name;
        }
        // One more pump lets a wrongly sent stop appear before the cases that expect none are
        // counted.
        pumpPending();
        EXPECT_EQ(f.bus->count(EVT_PERFORM_STOP_USING_DEVICE), c.stopSent ? 1u : 0u) << c.name;
        EXPECT_EQ(f.trace(), c.hookRuns ? "before\n" : "") << c.name;
        EXPECT_EQ(f.rule(kAll), c.rulesOff ? "0" : "1") << c.name;
        EXPECT_EQ(f.rule(kDevice), "true") << c.name;  // only "1" is switched off
        EXPECT_FALSE(f.has(kPort)) << c.name;          // missing keys stay missing
    }
}

TEST(UseFlow, StopAllWithServerFilters) {
    std::array<uint8_t, 16> id{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::array<uint8_t, 4> pin{0x01, 0x23, 0x45, 0x67};
    const std::string idText = Base58::encode(id.data(), id.size());
    std::string pinText = Base58::encode(pin.data(), pin.size());
    // The rendezvous form is the Base58 id and the Base58 pin joined by a hyphen.
    const wxString rendezvous = idText + "-" + pinText;
    ASSERT_TRUE(NexlumeAddress::isNexlumeAddress(rendezvous));
    // Changing one pin byte gives otherPin the same id with a pin that matches no server.
    pin[3] += 1;
    const wxString otherPin = idText + "-" + Base58::encode(pin.data(), pin.size());

    struct Case {
        wxString filter;
        std::vector<uint16_t> connections;  // whose devices get a stop request
    };
    const Case cases[] = {
        {"", {1, 2, 3}},         {"host:7575", {1}}, {"HOST", {1, 2}},        {"host", {1, 2}},
        {"host:", {}},           {"host:75x", {}},   {"HOST:7575", {2}},      {rendezvous, {3}},
        {otherPin, {}},          {"host:7576", {}},
    };
    for (const Case& c : cases) {
        UseFixture f;
        f.host.addServer(1).host = "host";
        f.host.addServer(2).host = "HOST";
        // Connection 3 can be matched only through its id and pin, not by its host.
        ConnectionEvent& peer = f.host.addServer(3);
        peer.host = "peer";
        peer.nexlumeId = id;
        peer.nexlumePin = {0x01, 0x23, 0x45, 0x67};
        for (uint16_t connection : {1, 2, 3}) {
            // Each server has three devices: one in state 1, one bound here and one bound
            // elsewhere.
            f.host.addDevice(connection, 7, 1);
            f.host.addDevice(connection, 8, 3, true);
            f.host.addDevice(connection, 9, 3, false);
        }
        Bus::post<EVT_STOP_USING_ALL>(StringPayload(c.filter));
        pumpPending();
        std::vector<uint16_t> stopped;
        for (const auto& stop : f.bus->payloads<EVT_PERFORM_STOP_USING_DEVICE>())
            if (stopped.empty() || stopped.back() != stop.connectionId) stopped.push_back(stop.connectionId);
        EXPECT_EQ(stopped, c.connections) << c.filter;
        // Three stops per matching server: every device on it is stopped, whoever holds it.
        EXPECT_EQ(f.bus->count(EVT_PERFORM_STOP_USING_DEVICE), c.connections.size() * 3) << c.filter;
    }
}

TEST(UseFlow, StopAllLocalStopsOnlyThisClientsDevices) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addServer(2);
    f.host.addDevice(1, 7, 1);
    f.host.addDevice(1, 8, 3, true);
    f.host.addDevice(2, 9, 3, false);
    f.host.addDevice(2, 10, 3, true);
    f.host.app.set("/Events/onClientBeforeUnbind.SN1", f.append("hook"));
    Bus::postSignal<EVT_STOP_USING_ALL_LOCAL>();
    pumpPending();
    auto stops = f.bus->payloads<EVT_PERFORM_STOP_USING_DEVICE>();
    // Devices 7 and 9 are skipped: the first is not bound and the second belongs to another
    // client.
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].address, 8u);
    EXPECT_EQ(stops[1].address, 10u);
    EXPECT_EQ(f.trace(), "");  // no hooks for the bulk stops
}

TEST(UseFlow, ShutdownCancelsAPendingRetryAndAWaitingBind) {
    UseFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7);
    // The all rule covers the device, so the error answer below schedules a retry.
    f.host.app.set(kAll, "1");
    // A five-second hook keeps the later bind waiting on the hook runner.
    f.host.app.set("/Events/onClientBeforeBind.SN1", "sleep 5");
    // The retry is due long after shutdown(), however slowly the steps before it run.
    f.host.app.set("/General/RetryAutoUseDelaySec", "250");
    // 250 units at 40 ms each is 10 s, far beyond the rest of this test.
    f.bindAck(7, 1);  // a retry after 250 units
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    pumpPending();
    EXPECT_EQ(f.usage.timers().pendingCount(), 1u);   // the retry waits
    EXPECT_EQ(f.usage.hookRunner().busyCount(), 1u);  // the bind waits for its hook
    // shutdown has to drop the waiting timer and stop the running hook.
    f.usage.shutdown();
    EXPECT_EQ(f.usage.timers().pendingCount(), 0u);
    EXPECT_EQ(f.usage.hookRunner().busyCount(), 0u);
    // shutdown() joined the timer and hook threads: only what they queued on the main thread before could
    // still post.
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_EQ(f.bus->count(EVT_REQUEST_USE_DEVICE), 1u);  // only the one posted by the test
    EXPECT_EQ(f.bus->count(EVT_PERFORM_USE_DEVICE), 0u);
}
