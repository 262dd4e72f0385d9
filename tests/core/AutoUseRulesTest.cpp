#include <chrono>

#include <gtest/gtest.h>

#include "DeviceUsageRig.h"
#include "foundation/ClearAutoUsePayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "support/WxPrinters.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace {
constexpr auto kUnit = 30ms;

struct AutoFixture : DeviceUsageRig {
    AutoFixture()
        : DeviceUsageRig(Side::autoUse, kUnit,
                         {EVT_REQUEST_USE_DEVICE, EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT, EVT_TOGGLE_AUTO_USE_BY_DEVICE,
                          EVT_TOGGLE_AUTO_USE_BY_PORT, EVT_TOGGLE_AUTO_USE_BY_SERVER}) {}
    size_t uses() { return bus->count(EVT_REQUEST_USE_DEVICE); }
    // The device is reported free (again), which runs the evaluation.
    void reportFree(uint16_t connectionId, uint32_t address) { host.addDevice(connectionId, address, 1); }
    ToggleAutoUsePayload toggle(uint8_t state) {
        return ToggleAutoUsePayload("SN1", "Hub", "", 0x5678, 0x1234, 7, 1, state);
    }
};

template <int Id>
void postToggle(const ToggleAutoUsePayload& payload) {
    Bus::post<Id>(payload);
    pumpPending();
}
}  // namespace

TEST(AutoUseRules, DeviceLevelTogglesFlipTheirKeyZeroTheOthersAndUseAFreeDevice) {
    struct Case {
        int id;
        wxString key;
        std::vector<wxString> zeroed;
    };
    const Case cases[] = {
        {EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT, kDevicePort, {kDevice, kPort}},
        {EVT_TOGGLE_AUTO_USE_BY_DEVICE, kDevice, {kDevicePort, kPort}},
        {EVT_TOGGLE_AUTO_USE_BY_PORT, kPort, {kDevicePort, kDevice}},
    };
    for (const Case& c : cases) {
        AutoFixture f;
        for (const wxString& key : c.zeroed) f.host.app.set(key, "1");
        f.host.app.set(c.key, "yes");  // anything but "1" is off, and flips to "1"
        auto post = [&](uint8_t state) {
            if (c.id == EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT) postToggle<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(f.toggle(state));
            if (c.id == EVT_TOGGLE_AUTO_USE_BY_DEVICE) postToggle<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(f.toggle(state));
            if (c.id == EVT_TOGGLE_AUTO_USE_BY_PORT) postToggle<EVT_TOGGLE_AUTO_USE_BY_PORT>(f.toggle(state));
        };
        post(1);
        EXPECT_EQ(f.rule(c.key), "1") << c.key;
        for (const wxString& key : c.zeroed) EXPECT_EQ(f.rule(key), "0") << key;
        ASSERT_EQ(f.uses(), 1u) << c.key;
        EXPECT_EQ(f.bus->payloads<EVT_REQUEST_USE_DEVICE>()[0].address, 7u);
        post(1);  // off again: zeros are written all the same, nothing is used
        EXPECT_EQ(f.rule(c.key), "0");
        EXPECT_EQ(f.uses(), 1u);
        post(3);  // on for a device in use: only the rule is written
        EXPECT_EQ(f.rule(c.key), "1");
        EXPECT_EQ(f.uses(), 1u);
        EXPECT_FALSE(f.has(kAll));
    }
}

TEST(AutoUseRules, ServerAndAllTogglesUseTheFreeDevicesTheyCoverAndLogEachUse) {
    AutoFixture f;
    f.host.app.flags.qualifyByInterface = true;
    f.host.addServer(1).interfaceName = "en0";
    f.host.addServer(2).interfaceName = "en1";  // same serial, other interface
    f.host.addServer(3, "SN3", "Other");
    for (uint16_t id : {1, 2, 3}) {
        f.host.addDevice(id, 7, 1);
        f.host.addDevice(id, 8, 3, true);
    }
    postToggle<EVT_TOGGLE_AUTO_USE_BY_SERVER>(ToggleAutoUsePayload("SN1", "Hub", "en0", 0, 0, 0, 0, 0));
    EXPECT_EQ(f.rule("/AutoShare/SN1|en0"), "1");
    auto uses = f.bus->payloads<EVT_REQUEST_USE_DEVICE>();
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].connectionId, 1);
    EXPECT_EQ(uses[0].address, 7u);
    EXPECT_TRUE(f.log.contains("Auto-using device 'Stick' at address 7 on server Hub (127.0.0.1:7575) by the server rule"));

    f.bus->clear();
    Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>();
    pumpPending();
    EXPECT_EQ(f.rule(kAll), "1");
    EXPECT_EQ(f.uses(), 3u);
    EXPECT_TRUE(f.log.contains("on server Other (127.0.0.1:7575) by the all rule"));
    Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>();
    pumpPending();
    EXPECT_EQ(f.rule(kAll), "0");
    EXPECT_EQ(f.uses(), 3u);
}

// A server that keeps showing a device free (and refusing it) has each showing evaluated, but the lines about
// its automatic uses are bounded per server: the first 32 go out, the others are counted; another server's
// lines still go out.
TEST(AutoUseRules, TheLinesAboutAutomaticUsesAreBoundedPerServer) {
    AutoFixture f;
    f.host.addServer(1);
    f.host.addServer(2, "SN2", "Second");
    f.host.app.set(kAll, "1");
    for (int i = 0; i < 100; ++i) f.reportFree(1, 7);
    pumpPending();
    EXPECT_EQ(f.uses(), 100u);
    EXPECT_EQ(f.log.count("on server Hub (127.0.0.1:7575) by the all rule"), int(AutoUseRules::lineBurst));
    f.reportFree(2, 7);
    pumpPending();
    EXPECT_TRUE(f.log.contains("on server Second (127.0.0.1:7575) by the all rule"));
}

TEST(AutoUseRules, FreeDeviceEvaluation) {
    {
        AutoFixture f;  // not covered: used again only when the server asked for it
        f.host.addServer(1);
        f.reportFree(1, 7);
        EXPECT_EQ(f.uses(), 0u);
        f.host.mirror.bindTryAgainDevices.push_back(QualifiedAddressPayload(7, 1));
        f.reportFree(1, 7);
        pumpPending();
        EXPECT_EQ(f.uses(), 1u);
        EXPECT_TRUE(f.host.mirror.bindTryAgainDevices.empty());
    }
    {
        AutoFixture f;  // covered, no delay: at once; taken away just now: after three seconds
        f.host.addServer(1);
        f.host.app.set(kPort, "1");
        f.reportFree(1, 7);
        pumpPending();
        EXPECT_EQ(f.uses(), 1u);
        f.host.mirror.kickedOffDevices.push_back(QualifiedAddressPayload(7, 1));
        auto start = std::chrono::steady_clock::now();
        f.reportFree(1, 7);
        pumpPending();
        EXPECT_EQ(f.uses(), 1u);
        EXPECT_TRUE(f.host.mirror.kickedOffDevices.empty());
        ASSERT_TRUE(pumpUntil([&] { return f.uses() == 2; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start, kUnit * 3);
    }
    {
        AutoFixture f;  // covered with a delay: after the delay; the kicked-off note stays
        f.host.addServer(1);
        f.host.app.set(kAll, "1");
        f.host.app.set("/General/AutoUseDelaySec", " 5x");
        f.host.mirror.kickedOffDevices.push_back(QualifiedAddressPayload(7, 1));
        auto start = std::chrono::steady_clock::now();
        f.reportFree(1, 7);
        ASSERT_TRUE(pumpUntil([&] { return f.uses() == 1; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start, kUnit * 5);
        EXPECT_EQ(f.host.mirror.kickedOffDevices.size(), 1u);
        EXPECT_TRUE(f.log.contains("by the all rule"));
    }
}

TEST(AutoUseRules, DelayedUsesAreCancelledAtShutdown) {
    AutoFixture f;
    f.host.addServer(1);
    f.host.app.set(kDevice, "1");
    f.host.app.set("/General/AutoUseDelaySec", "1");
    f.reportFree(1, 7);
    EXPECT_EQ(f.usage.timers().pendingCount(), 1u);
    f.usage.shutdown();
    EXPECT_EQ(f.usage.timers().pendingCount(), 0u);
    ASSERT_TRUE(testsupport::pumpPastQueued());  // the timer thread is joined: a use not seen now never comes
    EXPECT_EQ(f.uses(), 0u);
}

TEST(AutoUseRules, CommandRequestsFlipTheRuleOfADeviceInTheMirror) {
    AutoFixture f;
    f.host.addServer(1);
    f.host.addDevice(1, 7, 3, true);
    for (int round = 0; round < 2; ++round) {
        Bus::post<EVT_REQUEST_AUTO_USE_DEVICE>(QualifiedAddressPayload(7, 1));
        Bus::post<EVT_REQUEST_AUTO_USE_DEVICE>(QualifiedAddressPayload(9, 1));  // not in the mirror
        pumpPending();
    }
    auto toggles = f.bus->payloads<EVT_TOGGLE_AUTO_USE_BY_DEVICE>();
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0].serverSerial, "SN1");
    EXPECT_EQ(toggles[0].idProduct, 0x5678);
    EXPECT_EQ(toggles[0].state, 3);
    EXPECT_EQ(f.rule(kDevice), "0");  // on, then off
    Bus::post<EVT_REQUEST_AUTO_USE_DEVICE_PORT>(QualifiedAddressPayload(7, 1));
    Bus::post<EVT_REQUEST_AUTO_USE_PORT>(QualifiedAddressPayload(7, 1));
    pumpPending();
    EXPECT_EQ(f.bus->count(EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT), 1u);
    EXPECT_EQ(f.rule(kPort), "1");
    EXPECT_EQ(f.rule(kDevicePort), "0");  // the port toggle zeroed it

    Bus::postText<EVT_REQUEST_AUTO_USE_SERVER>("hub");
    Bus::postText<EVT_REQUEST_AUTO_USE_SERVER>("nobody");
    pumpPending();
    EXPECT_EQ(f.bus->count(EVT_TOGGLE_AUTO_USE_BY_SERVER), 1u);
    EXPECT_EQ(f.rule(kServer), "1");
}

TEST(AutoUseRules, ClearAllAndSwitchOffOnStop) {
    AutoFixture f;
    f.host.app.set(kAll, "1");
    f.host.app.set(kDevice, "1");
    f.host.app.set("/General/AutoUseDelaySec", "1");
    Bus::post<EVT_AUTO_USE_CLEAR_ALL>(ClearAutoUsePayload("all"));
    pumpPending();
    EXPECT_EQ(f.rule(kAll), "1");
    Bus::post<EVT_AUTO_USE_CLEAR_ALL>(ClearAutoUsePayload("*"));
    pumpPending();
    EXPECT_FALSE(f.has(kAll));
    EXPECT_FALSE(f.has(kDevice));
    EXPECT_TRUE(f.has("/General/AutoUseDelaySec"));

    f.host.app.set(kAll, "1");
    f.host.app.set(kPort, "true");
    f.usage.autoUse().turnOffAutoUse("SN1", "Hub", "", 0x5678, 0x1234, 7);
    EXPECT_EQ(f.rule(kAll), "0");
    EXPECT_EQ(f.rule(kPort), "true");
    EXPECT_FALSE(f.has(kDevice));
    EXPECT_FALSE(f.has(kServer));
}

// A device the virtual host controller had no address for is held back from every rule (its free records,
// the toggles) until an address frees; then each one still free is evaluated once, as a server's first
// showing is. A device refused of a server that has gone is not used again.
TEST(AutoUseRules, ADeviceRefusedForWantOfAnAddressWaitsUntilOneFrees) {
    AutoFixture f;
    f.host.addServer(1);
    f.host.addServer(2, "SN2", "Second");
    f.host.addDevice(2, 8, 3, true);
    f.host.app.set(kAll, "1");
    f.reportFree(1, 7);
    pumpPending();
    ASSERT_EQ(f.uses(), 1u);
    Bus::post<EVT_DEVICE_REFUSED_FOR_ADDRESS>(QualifiedAddressPayload(7, 1));
    Bus::post<EVT_DEVICE_REFUSED_FOR_ADDRESS>(QualifiedAddressPayload(8, 2));
    Bus::post<EVT_DEVICE_REFUSED_FOR_ADDRESS>(QualifiedAddressPayload(9, 5));  // of no server here
    pumpPending();
    EXPECT_EQ(f.host.mirror.waitingForAddress.size(), 2u);
    for (int i = 0; i < 5; ++i) f.reportFree(1, 7);  // the stop's answer, and more showings
    f.host.addDevice(2, 8, 1);
    for (int i = 0; i < 2; ++i) {  // All off and on again, the server rule, a device rule
        Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>();
        pumpPending();
    }
    postToggle<EVT_TOGGLE_AUTO_USE_BY_SERVER>(ToggleAutoUsePayload("SN1", "Hub", "", 0, 0, 0, 0, 0));
    postToggle<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(f.toggle(1));
    EXPECT_EQ(f.uses(), 1u) << "a device waiting for an address was used again";

    ConnectionEvent gone = f.host.mirror.find(2)->connection;
    gone.state = 8;
    f.host.mirror.applyConnectionRecord(gone);
    EXPECT_EQ(f.host.mirror.waitingForAddress.size(), 1u) << "the lost server's device still waits";
    Bus::postSignal<EVT_LOCAL_ADDRESS_FREED>();
    Bus::postSignal<EVT_LOCAL_ADDRESS_FREED>();  // a second address: nothing waits any more
    pumpPending();
    auto uses = f.bus->payloads<EVT_REQUEST_USE_DEVICE>();
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[1].address, 7u);
    EXPECT_EQ(uses[1].connectionId, 1);
    EXPECT_TRUE(f.host.mirror.waitingForAddress.empty());
    EXPECT_TRUE(f.log.contains("the auto-use rules run again for 1 device(s) that had none"));
    f.reportFree(1, 7);  // no longer held: the rules take it as before
    pumpPending();
    EXPECT_EQ(f.uses(), 3u);
}
