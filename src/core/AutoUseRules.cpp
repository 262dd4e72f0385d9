/*
 * Keeps the auto-use rules stored as "1" or "0" under "/AutoShare" and acts on them. Toggle events
 * flip a rule and, when it turns on, request use of the devices it now covers; evaluateFreeDevice
 * decides for one free device whether and when to post a use request. Command requests look the
 * device or server up in the StateMirror and post it again as a toggle event. Devices refused for
 * want of a local address are parked in the mirror's waitingForAddress set, skipped by every path,
 * and evaluated again when an address frees. bindEvents must run before any event is handled.
 */
#include "core/AutoUseRules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include <wx/log.h>

#include "foundation/Application.h"
#include "core/MainThreadTimers.h"
#include "core/StateMirror.h"
#include "core/UsageHost.h"
#include "foundation/ClearAutoUsePayload.h"
#include "foundation/EventBus.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/StateBits.h"

using Level = AutoUseKeys::Level;

namespace {
// Wait used for a device found in kickedOffDevices, but only when the configured delay is zero.
constexpr int kKickedOffDelaySec = 3;

// The other two device-level keys, in the order they are zeroed after a toggle of `level`.
std::pair<Level, Level> otherDeviceLevels(Level level) {
    // The default branch covers Port, and also any non-device level, which yields DevicePort and
    // Device.
    switch (level) {
        case Level::DevicePort: return {Level::Device, Level::Port};
        case Level::Device: return {Level::DevicePort, Level::Port};
        default: return {Level::DevicePort, Level::Device};
    }
}

// Only the inUse bit is tested, so a shared device that nobody uses also passes.
bool freeOrShared(uint8_t state) { return (state & DeviceStateBits::inUse) == 0; }
}  // namespace

// All handlers are held in subscriptions_, so unbindEvents removes them in one clear().
void AutoUseRules::bindEvents() {
    subscriptions_.add<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(this, &AutoUseRules::toggleAutoUseByDevicePort);
    subscriptions_.add<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(this, &AutoUseRules::toggleAutoUseByDevice);
    subscriptions_.add<EVT_TOGGLE_AUTO_USE_BY_PORT>(this, &AutoUseRules::toggleAutoUseByPort);
    subscriptions_.add<EVT_TOGGLE_AUTO_USE_BY_SERVER>(this, &AutoUseRules::toggleAutoUseByServer);
    subscriptions_.add<EVT_TOGGLE_AUTO_USE_ALL>(this, &AutoUseRules::toggleAutoUseAll);
    subscriptions_.add<EVT_REQUEST_AUTO_USE_DEVICE_PORT>(this, &AutoUseRules::handleRequestAutoUseDevicePort);
    subscriptions_.add<EVT_REQUEST_AUTO_USE_PORT>(this, &AutoUseRules::handleRequestAutoUsePort);
    subscriptions_.add<EVT_REQUEST_AUTO_USE_SERVER>(this, &AutoUseRules::handleRequestAutoUseServer);
    subscriptions_.add<EVT_REQUEST_AUTO_USE_DEVICE>(this, &AutoUseRules::handleRequestAutoUseDevice);
    subscriptions_.add<EVT_AUTO_USE_CLEAR_ALL>(this, &AutoUseRules::handleAutoUseClearAll);
    subscriptions_.add<EVT_DEVICE_REFUSED_FOR_ADDRESS>(this, &AutoUseRules::handleDeviceRefusedForAddress);
    subscriptions_.add<EVT_LOCAL_ADDRESS_FREED>(this, &AutoUseRules::handleLocalAddressFreed);
}

void AutoUseRules::unbindEvents() {
    subscriptions_.clear();
}

// ---- rule values ------------------------------------------------------------------------------------------

bool AutoUseRules::isOn(const wxString& key) {
    // A missing key, or any value other than exactly "1" (such as "true" or " 1"), counts as off.
    wxString value;
    return host_.application().configReadString(key, &value) && value == "1";
}

// Five separate configuration reads per call. key() drops the fields a level does not use, so the
// port key carries only the address.
AutoUseRules::Coverage AutoUseRules::coverage(const wxString& qualifier, const DeviceEvent& device) {
    Coverage covered;
    covered.devicePort = isOn(AutoUseKeys::key(Level::DevicePort, qualifier, device.idProduct, device.idVendor, device.address));
    covered.device = isOn(AutoUseKeys::key(Level::Device, qualifier, device.idProduct, device.idVendor));
    covered.port = isOn(AutoUseKeys::key(Level::Port, qualifier, 0, 0, device.address));
    covered.server = isOn(AutoUseKeys::key(Level::Server, qualifier));
    covered.all = isOn(AutoUseKeys::key(Level::All, qualifier));
    return covered;
}

// Rules are set to "0" rather than deleted. All and Server are put first when included, and key()
// ignores the device fields those two levels do not use.
void AutoUseRules::switchOff(const wxString& qualifier, const DeviceEvent& device, bool deviceLevelsOnly) {
    Application& app = host_.application();
    std::vector<Level> levels{Level::DevicePort, Level::Device, Level::Port};
    if (!deviceLevelsOnly) levels.insert(levels.begin(), {Level::All, Level::Server});
    for (Level level : levels)
        app.configWriteString(AutoUseKeys::key(level, qualifier, device.idProduct, device.idVendor, device.address), "0");
}

void AutoUseRules::turnOffAutoUse(const wxString& serverSerial, const wxString& serverName,
                                  const wxString& interfaceName, uint16_t idProduct, uint16_t idVendor,
                                  uint32_t address) {
    Application& app = host_.application();
    wxString qualifier = AutoUseKeys::serverQualifier(serverName, serverSerial, interfaceName, app.flags.qualifyByName,
                                                      app.flags.qualifyByInterface);
    // Only keys that currently read "1" are rewritten, so rules never set are not created as "0".
    for (Level level : {Level::DevicePort, Level::Device, Level::Port, Level::Server, Level::All}) {
        wxString key = AutoUseKeys::key(level, qualifier, idProduct, idVendor, address);
        if (isOn(key)) app.configWriteString(key, "0");
    }
}

// ---- automatic use ----------------------------------------------------------------------------------------

int AutoUseRules::delaySetting(const NumberSetting& setting) {
    // Read by its leading number ("5s" is 5 s); the configuration has already brought a number no int holds
    // to the largest one.
    const wxString text =
        host_.application().configReadString(setting.key, wxString::Format("%ld", setting.defaultValue));
    // strtol takes the leading digits: "5s" gives 5, "abc" gives 0 and "-3" gives -3; the last two
    // fall back to the default on the next line.
    const long seconds = std::strtol(text.utf8_str().data(), nullptr, 10);
    // The min with INT_MAX matters only where long is wider than int.
    return seconds > 0 ? static_cast<int>(std::min<long>(seconds, INT_MAX)) : int(setting.defaultValue);
}

int AutoUseRules::autoUseDelay() { return delaySetting(SettingDefaults::autoUseDelay); }  // negative: at once

void AutoUseRules::delayRequestUse(uint32_t address, uint16_t connectionId, int seconds) {
    // address and connectionId are captured by value, so the request posted when the timer fires
    // does not depend on this object's state.
    timers_.schedule(seconds, [address, connectionId] {
        Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, connectionId));
    });
}

bool AutoUseRules::waitsForAddress(uint32_t address, uint16_t connectionId) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // The set's pairs are ordered (connectionId, address), matching the insertion in
    // handleDeviceRefusedForAddress.
    return mirror.waitingForAddress.count({connectionId, address}) != 0;
}

void AutoUseRules::automaticUse(uint32_t address, uint16_t connectionId) {
    // A device waiting for a local address is not requested; it is evaluated again when an address
    // frees.
    if (waitsForAddress(address, connectionId)) return;
    int delay = autoUseDelay();
    // Any non-zero delay schedules the request; zero posts it at once.
    if (delay != 0)
        delayRequestUse(address, connectionId, delay);
    else
        Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, connectionId));
}

bool AutoUseRules::mayLogFor(uint16_t connectionId) {
    // operator[] inserts an empty slot on the first call for a connection, so the size test below
    // already counts the new slot.
    std::unique_ptr<PeerLineBudget>& budget = lineBudgets_[connectionId];
    if (!budget) {
        // When the map passes maxLineBudgets, every budget is dropped and the call repeats on the
        // emptied map, where the fresh slot gets a new budget.
        if (lineBudgets_.size() > maxLineBudgets) {
            lineBudgets_.clear();
            return mayLogFor(connectionId);
        }
        budget = std::make_unique<PeerLineBudget>(lineBurst);
    }
    // admit reports how many earlier lines it held back; the summary line is written whenever that
    // count is non-zero, whether or not this line is allowed.
    size_t heldBack = 0;
    const bool allowed = budget->admit(PeerLineBudget::Clock::now(), &heldBack);
    if (heldBack > 0)
        wxLogMessage("%zu more lines about the automatic use of devices of connection %u were left out", heldBack,
                     unsigned(connectionId));
    return allowed;
}

void AutoUseRules::logRuleUse(const char* rule, const DeviceEvent& device, const ConnectionEvent& server) {
    // Lines are limited per connection by mayLogFor's budget.
    if (!mayLogFor(device.connectionId)) return;
    wxLogMessage("Auto-using device '%s' at address %u on server %s (%s:%d) by the %s rule", device.product,
                 device.address, server.serverName, server.host, server.port, rule);
}

void AutoUseRules::evaluateFreeDevice(const DeviceEvent& device, const ConnectionEvent& server) {
    // The device is covered or not: a device that no rule covers is used only if it is in
    // bindTryAgainDevices, and its entry is removed so the retry happens once.
    if (waitsForAddress(device.address, device.connectionId)) return;  // until an address frees
    StateMirror& mirror = host_.stateMirror();
    const QualifiedAddressPayload self(device.address, device.connectionId);
    auto sameDevice = [&](const QualifiedAddressPayload& item) {
        return item.address == self.address && item.connectionId == self.connectionId;
    };
    Coverage covered = coverage(host_.qualifierOf(server), device);
    if (!covered.any()) {
        auto again = std::find_if(mirror.bindTryAgainDevices.begin(), mirror.bindTryAgainDevices.end(), sameDevice);
        if (again == mirror.bindTryAgainDevices.end()) return;
        mirror.bindTryAgainDevices.erase(again);
        Bus::post<EVT_REQUEST_USE_DEVICE>(self);
        return;
    }
    // Only the all and server rules are logged here; when both are on the line names "server".
    if (covered.all || covered.server) logRuleUse(covered.server ? "server" : "all", device, server);
    int delay = autoUseDelay();
    // When a delay is configured, that delay is used and the kicked-off entry is left in the list.
    // Otherwise a kicked-off device is removed from the list and waits kKickedOffDelaySec, and any
    // other device is requested at once.
    auto kicked = std::find_if(mirror.kickedOffDevices.begin(), mirror.kickedOffDevices.end(), sameDevice);
    if (delay != 0) {
        delayRequestUse(self.address, self.connectionId, delay);
    } else if (kicked != mirror.kickedOffDevices.end()) {
        mirror.kickedOffDevices.erase(kicked);
        delayRequestUse(self.address, self.connectionId, kKickedOffDelaySec);
    } else {
        Bus::post<EVT_REQUEST_USE_DEVICE>(self);
    }
}

// ---- toggles ------------------------------------------------------------------------------------------------

void AutoUseRules::toggleDeviceLevel(const ToggleAutoUsePayload& request, Level level) {
    Application& app = host_.application();
    wxString qualifier = AutoUseKeys::serverQualifier(request.serverName, request.serverSerial,
                                                      request.serverInterfaceName, app.flags.qualifyByName,
                                                      app.flags.qualifyByInterface);
    auto keyOf = [&](Level which) {
        return AutoUseKeys::key(which, qualifier, request.idProduct, request.idVendor, request.address);
    };
    // toggleFlag's result is the key's new value; use is requested only when the rule turned on
    // and the device is not in use.
    if (app.toggleFlag(keyOf(level)) == "1" && freeOrShared(request.state))
        automaticUse(request.address, request.connectionId);
    // The other two device-level keys of this device are written "0" whether the toggle turned
    // this level on or off.
    auto others = otherDeviceLevels(level);
    app.configWriteString(keyOf(others.first), "0");
    app.configWriteString(keyOf(others.second), "0");
}

void AutoUseRules::toggleAutoUseByDevicePort(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(event))
        toggleDeviceLevel(*request, Level::DevicePort);
}

void AutoUseRules::toggleAutoUseByDevice(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(event)) toggleDeviceLevel(*request, Level::Device);
}

void AutoUseRules::toggleAutoUseByPort(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_TOGGLE_AUTO_USE_BY_PORT>(event)) toggleDeviceLevel(*request, Level::Port);
}

void AutoUseRules::toggleAutoUseByServer(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_TOGGLE_AUTO_USE_BY_SERVER>(event);
    if (!request) return;
    Application& app = host_.application();
    wxString qualifier = AutoUseKeys::serverQualifier(request->serverName, request->serverSerial,
                                                      request->serverInterfaceName, app.flags.qualifyByName,
                                                      app.flags.qualifyByInterface);
    // Turning the server rule off ends here; turning it on requests every matching free device.
    if (app.toggleFlag(AutoUseKeys::key(Level::Server, qualifier)) != "1") return;
    // Unlike serverQualifier, this text is not escaped and appends "|" + interfaceName even when
    // the name is empty. Connections are compared by it, so when interfaces do not qualify, every
    // connection with the same serial matches.
    auto matchText = [&](const wxString& name, const wxString& serial, const wxString& interfaceName) {
        wxString text = app.flags.qualifyByName ? name : serial;
        if (app.flags.qualifyByInterface) text += "|" + interfaceName;
        return text;
    };
    const wxString wanted = matchText(request->serverName, request->serverSerial, request->serverInterfaceName);
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    for (auto& entry : mirror.entries()) {
        const ConnectionEvent& server = entry.second->connection;
        if (matchText(server.serverName, server.serverSerial, server.interfaceName) != wanted) continue;
        for (const DeviceEvent& device : entry.second->devices) {
            // Devices in use, or waiting for a local address, are skipped; shared devices that are
            // not in use are included.
            if (!freeOrShared(device.state) || waitsForAddress(device.address, server.connectionId)) continue;
            logRuleUse("server", device, server);
            automaticUse(device.address, server.connectionId);
        }
    }
}

void AutoUseRules::toggleAutoUseAll(wxThreadEvent&) {
    // The All key ignores the qualifier, so an empty one is passed and the rule spans every
    // connection in the mirror.
    if (host_.application().toggleFlag(AutoUseKeys::key(Level::All, wxString())) != "1") return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    for (auto& entry : mirror.entries()) {
        for (const DeviceEvent& device : entry.second->devices) {
            if (!freeOrShared(device.state) || waitsForAddress(device.address, entry.first)) continue;
            logRuleUse("all", device, entry.second->connection);
            automaticUse(device.address, entry.second->connection.connectionId);
        }
    }
}

// ---- command requests -------------------------------------------------------------------------------------

void AutoUseRules::handleRequestAutoUse(uint32_t address, uint16_t connectionId, int eventId) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // An unknown connection or device ends the request silently.
    ConnectionState* server = mirror.find(connectionId);
    const DeviceEvent* device = mirror.findDevice(address, connectionId);
    if (!server || !device) return;
    ToggleAutoUsePayload toggle(device->serverSerial, server->connection.serverName, server->connection.interfaceName,
                                device->idProduct, device->idVendor, address, connectionId, device->state);
    // Only the three device-level toggle events are posted; any other id does nothing.
    switch (eventId) {
        case EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT: Bus::post<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(toggle); break;
        case EVT_TOGGLE_AUTO_USE_BY_DEVICE: Bus::post<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(toggle); break;
        case EVT_TOGGLE_AUTO_USE_BY_PORT: Bus::post<EVT_TOGGLE_AUTO_USE_BY_PORT>(toggle); break;
        default: break;
    }
}

void AutoUseRules::handleRequestAutoUseDevicePort(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_REQUEST_AUTO_USE_DEVICE_PORT>(event))
        handleRequestAutoUse(request->address, request->connectionId, EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT);
}

void AutoUseRules::handleRequestAutoUseDevice(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_REQUEST_AUTO_USE_DEVICE>(event))
        handleRequestAutoUse(request->address, request->connectionId, EVT_TOGGLE_AUTO_USE_BY_DEVICE);
}

void AutoUseRules::handleRequestAutoUsePort(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_REQUEST_AUTO_USE_PORT>(event))
        handleRequestAutoUse(request->address, request->connectionId, EVT_TOGGLE_AUTO_USE_BY_PORT);
}

void AutoUseRules::handleRequestAutoUseServer(wxThreadEvent& event) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // The server is looked up by the name carried in the event's string.
    ConnectionState* server = mirror.findByServerName(event.GetString());
    if (!server) return;
    const ConnectionEvent& record = server->connection;
    // Device fields are zero because the server toggle reads only the name, serial and interface.
    Bus::post<EVT_TOGGLE_AUTO_USE_BY_SERVER>(
        ToggleAutoUsePayload(record.serverSerial, record.serverName, record.interfaceName, 0, 0, 0, 0, 0));
}

void AutoUseRules::handleAutoUseClearAll(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_AUTO_USE_CLEAR_ALL>(event);
    // Only the selector "*" clears anything; it deletes the whole group, including the All rule.
    if (request && request->selector == "*") host_.deleteConfigGroup("/AutoShare");
}

// ---- devices refused for want of a local address ------------------------------------------------------------

void AutoUseRules::handleDeviceRefusedForAddress(wxThreadEvent& event) {
    auto refused = Bus::payloadOf<EVT_DEVICE_REFUSED_FOR_ADDRESS>(event);
    if (!refused) return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // The set gets no entry for a connection the mirror no longer has.
    if (!mirror.find(refused->connectionId)) return;  // its server is gone, and its devices with it
    // Being a set, a device refused again is stored once.
    mirror.waitingForAddress.insert({refused->connectionId, refused->address});
}

// An address is free again: the rules run for the devices they left waiting, as when a server first shows
// them (the free and shared ones; one refused again waits for the next address).
void AutoUseRules::handleLocalAddressFreed(wxThreadEvent&) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    std::set<std::pair<uint16_t, uint32_t>> waiting;
    // The mirror's set is emptied before the devices are evaluated, so waitsForAddress in
    // evaluateFreeDevice no longer skips them, and a device refused again is recorded afresh for
    // the next freed address.
    waiting.swap(mirror.waitingForAddress);
    if (waiting.empty()) return;
    wxLogMessage("A local USB address is free again: the auto-use rules run again for %zu device(s) that had none",
                 waiting.size());
    for (const auto& [connectionId, address] : waiting) {
        ConnectionState* server = mirror.find(connectionId);
        const DeviceEvent* device = mirror.findDevice(address, connectionId);
        if (!server || !device) continue;
        // The device must have the shared bit set and the inUse bit clear to be evaluated again.
        if ((device->state & DeviceStateBits::shared) == 0 || (device->state & DeviceStateBits::inUse) != 0) continue;
        evaluateFreeDevice(*device, server->connection);
    }
}
