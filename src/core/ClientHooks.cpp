#include "core/ClientHooks.h"

#include <wx/log.h>

#include "foundation/Application.h"
#include "core/AutoUseKeys.h"
#include "core/MainThreadTimers.h"
#include "core/StateMirror.h"
#include "core/UsageHost.h"
#include "foundation/EventBus.h"
#include "foundation/PortPowerControlPayload.h"
#include "foundation/QualifiedAddressPayload.h"

namespace {
const char* const kKindWords[] = {"onClientBeforeBind", "onClientAfterBind", "onClientBeforeUnbind",
                                  "onClientAfterUnbind"};

const char* kindWord(ClientHooks::Kind kind) { return kKindWords[static_cast<int>(kind)]; }

wxString hex4(uint16_t value) { return wxString::Format("%04x", value); }

// One hook lane per device: its hooks keep their order, other devices' hooks do not wait for them.
uint64_t laneOf(const DeviceEvent& device) {
    return (static_cast<uint64_t>(device.connectionId) << 32) | device.address;
}

// The key of a client hook text as written under "/Events/": a kind word, then nothing or "." and a rest
// that stays inside the Events group.
bool isHookKeyName(const wxString& name) {
    if (name.find('/') != wxString::npos || name.find('\\') != wxString::npos) return false;
    for (const char* word : kKindWords) {
        wxString prefix(word);
        if (name.length() < prefix.length() || !name.Left(prefix.length()).IsSameAs(prefix, false)) continue;
        if (name.length() == prefix.length() || name[prefix.length()] == '.') return true;
    }
    return false;
}

// A value for the command part: one shell word, and every "$" kept literal through the configuration's
// environment-variable expansion (which turns "\$" into "$").
wxString commandValue(const wxString& value) {
    wxString quoted = ClientHooks::shellQuoted(value);
    quoted.Replace("$", "\\$");
    return quoted;
}
}  // namespace

void ClientHooks::bindEvents() {
    subscriptions_.add<EVT_REQUEST_CUSTOM_EVENT>(this, &ClientHooks::handleRequestCustomEvent);
    subscriptions_.add<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(this, &ClientHooks::handleSetClientCustomEventHandler);
    subscriptions_.add<EVT_POWER_CYCLE_PORT>(this, &ClientHooks::handlePowerCyclePort);
}

void ClientHooks::unbindEvents() {
    subscriptions_.clear();
}

wxString ClientHooks::hookKey(Kind kind, int level, const DeviceEvent& device, const wxString& qualifier) {
    wxString word = kindWord(kind);
    switch (level) {
        case 1:
            return wxString::Format("/Events/%s.%s.%s.%u.%s", word, hex4(device.idVendor), hex4(device.idProduct),
                                    device.address, qualifier);
        case 2:
            return wxString::Format("/Events/%s.%s.%s", word, hex4(device.idVendor), hex4(device.idProduct));
        default:
            return wxString::Format("/Events/%s.%s", word, qualifier);
    }
}

std::vector<HookRunner::Command> ClientHooks::findHooks(Kind kind, const DeviceEvent& device,
                                                        const wxString& qualifier) {
    std::vector<HookRunner::Command> hooks;
    Application& app = host_.application();
    for (int level = 1; level <= 3; ++level) {
        wxString key = hookKey(kind, level, device, qualifier);
        wxString command;
        if (!app.configReadString(key, &command)) continue;
        hooks.push_back({key, command});
        if (kind != Kind::BeforeBind) break;
    }
    return hooks;
}

bool ClientHooks::runHooks(Kind kind, const DeviceEvent& device, const wxString& qualifier,
                           std::function<void()> followUp) {
    std::vector<HookRunner::Command> hooks = findHooks(kind, device, qualifier);
    if (hooks.empty()) {
        if (followUp) followUp();
        return true;
    }
    return runner_.submit({std::move(hooks), std::move(followUp), laneOf(device)});
}

wxString ClientHooks::shellQuoted(const wxString& value) {
    static const wxString safe = "@%+=:,./-_";
    bool plain = !value.empty();
    for (wxUniChar c : value)
        if (!(c.IsAscii() && (wxIsalnum(c) || safe.Find(c) != wxNOT_FOUND))) plain = false;
    if (plain) return value;
    wxString quoted = value;
    quoted.Replace("'", "'\\''");
    return "'" + quoted + "'";
}

wxString ClientHooks::substituteClientHook(const wxString& text, const DeviceEvent& device) {
    int equals = text.Find('=');
    if (equals == wxNOT_FOUND) return wxString();
    wxString key = text.Left(equals);
    wxString command = text.Mid(equals + 1);
    const wxString vendor = hex4(device.idVendor), product = hex4(device.idProduct);
    const wxString address = wxString::Format("%u", device.address);
    for (wxString* part : {&key, &command}) {
        part->Replace("$VENDOR_ID$", vendor);
        part->Replace("$PRODUCT_ID$", product);
        part->Replace("$ADDRESS$", address);
    }
    // In the key the serial takes the form hook lookups use (group-changing characters escaped).
    key.Replace("$SERVER_SERIAL$",
                AutoUseKeys::serverQualifier(device.serverSerial, device.serverSerial, wxString(), false, false));
    command.Replace("$SERVER_SERIAL$", commandValue(device.serverSerial));
    return key + "=" + command;
}

void ClientHooks::handleRequestCustomEvent(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_CUSTOM_EVENT>(event);
    if (!request) return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    const DeviceEvent* device = mirror.findDevice(request->address, request->connectionId);
    if (!device) return;
    const uint32_t address = request->address;
    const uint16_t connectionId = request->connectionId;
    const wxString& text = request->string;
    if (text.IsSameAs("power_cycle_port", false)) {
        Bus::post<EVT_POWER_CYCLE_PORT>(QualifiedAddressPayload(address, connectionId));
    } else if (text.IsSameAs("claim_port", false)) {
        Bus::post<EVT_CLAIM_PORT>(QualifiedAddressPayload(address, connectionId));
    } else if (text.IsSameAs("release_port", false)) {
        Bus::post<EVT_RELEASE_PORT>(QualifiedAddressPayload(address, connectionId));
    } else if (text.IsSameAs("port=on", false) || text.IsSameAs("port=off", false)) {
        Bus::post<EVT_PORT_POWER_CONTROL>(PortPowerControlPayload(address, connectionId, text.IsSameAs("port=on", false)));
    } else if (HookTexts::isClientHookText(text)) {
        wxString hook = substituteClientHook(text, *device);
        if (!hook.empty())
            Bus::post<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(AddressConnIdStringPayload(address, connectionId, hook));
    } else {
        wxString serverText = text;
        serverText.Replace("$VENDOR_ID$", hex4(device->idVendor));
        serverText.Replace("$PRODUCT_ID$", hex4(device->idProduct));
        Bus::post<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER>(AddressConnIdStringPayload(address, connectionId, serverText));
    }
}

void ClientHooks::handleSetClientCustomEventHandler(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(event);
    if (!request) return;
    int equals = request->string.Find('=');
    if (equals == wxNOT_FOUND) return;
    wxString name = request->string.Left(equals);
    wxString command = request->string.Mid(equals + 1);
    if (!isHookKeyName(name)) {
        wxLogWarning("Refused to set '%s': only client hook keys can be set this way", name);
        return;
    }
    wxString key = "/Events/" + name;
    if (command.IsSameAs("REMOVE", false))
        host_.deleteConfigEntry(key);
    else
        host_.application().configWriteString(key, command);
}

void ClientHooks::handlePowerCyclePort(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_POWER_CYCLE_PORT>(event);
    if (!request) return;
    const uint32_t address = request->address;
    const uint16_t connectionId = request->connectionId;
    Bus::post<EVT_PORT_POWER_CONTROL>(PortPowerControlPayload(address, connectionId, false));
    timers_.schedule(1, [address, connectionId] {
        Bus::post<EVT_PORT_POWER_CONTROL>(PortPowerControlPayload(address, connectionId, true));
    });
}
