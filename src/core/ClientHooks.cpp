/*
 * Turns configured Events entries into hook commands for a device and queues them on the
 * HookRunner, one lane per device, and handles the custom device events. A custom event text is
 * matched as a port action, a client hook text or a server handler text, in that order. Client
 * hook texts pass through substituteClientHook and come back as
 * EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER, where isHookKeyName decides whether the key may be written
 * or removed. Power cycling posts a power-off now and a power-on later through the main-thread
 * timers.
 */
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
// Indexed by the Kind value, so the order here must stay the order of ClientHooks::Kind.
const char* const kKindWords[] = {"onClientBeforeBind", "onClientAfterBind", "onClientBeforeUnbind",
                                  "onClientAfterUnbind"};

const char* kindWord(ClientHooks::Kind kind) { return kKindWords[static_cast<int>(kind)]; }

wxString hex4(uint16_t value) { return wxString::Format("%04x", value); }

// One hook lane per device: its hooks keep their order, other devices' hooks do not wait for them.
uint64_t laneOf(const DeviceEvent& device) {
    // Connection id in bits 32 to 47, address in the low 32 bits: connection 3, address 0x10 gives
    // lane 0x0000000300000010, so no two devices share a lane.
    return (static_cast<uint64_t>(device.connectionId) << 32) | device.address;
}

// The key of a client hook text as written under "/Events/": a kind word, then nothing or "." and a rest
// that stays inside the Events group and on its own line of the file.
bool isHookKeyName(const wxString& name) {
    // Any character that would move the key into another group or split the configuration line
    // refuses the whole name.
    for (wxUniChar c : name)
        if (c == '/' || c == '\\' || c == '=' || c.GetValue() < 0x20 || c.GetValue() == 0x7f) return false;
    for (const char* word : kKindWords) {
        wxString prefix(word);
        // The kind word is compared without regard to case: "ONCLIENTAFTERBIND.x" passes, while
        // "onClientAfterBindX" fails because the word must end the name or be followed by ".".
        if (name.length() < prefix.length() || !name.Left(prefix.length()).IsSameAs(prefix, false)) continue;
        if (name.length() == prefix.length() || name[prefix.length()] == '.') return true;
    }
    return false;
}

// `text` with "=" and control characters as %XX: in a hook key they could end the key early or break the
// configuration file's line. "%" itself is already escaped in a qualifier; blanks are kept (hook keys of
// servers named with blanks hold them, and the file keeps them inside the key).
wxString escapeKeyBreaks(const wxString& text) {
    wxString escaped;
    for (wxUniChar c : text) {
        const wxUint32 code = c.GetValue();
        // For example "=" becomes "%3D" and a line feed "%0A".
        if (c == '=' || code < 0x20 || code == 0x7f)
            escaped += wxString::Format("%%%02X", static_cast<unsigned>(code));
        else
            escaped += c;
    }
    return escaped;
}

// A value for the command part: one shell word, and every "$" kept literal through the configuration's
// environment-variable expansion (which turns "\$" into "$").
wxString commandValue(const wxString& value) {
    // "a$b" is quoted to "'a$b'" and then becomes "'a\$b'", which the expansion turns back into
    // "'a$b'".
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
    // Only the qualifier is escaped; the ids are hex and the address is decimal, so they hold no
    // key breaks.
    const wxString word = kindWord(kind);
    const wxString q = escapeKeyBreaks(qualifier);
    switch (level) {
        case 1:
            return wxString::Format("/Events/%s.%s.%s.%u.%s", word, hex4(device.idVendor), hex4(device.idProduct),
                                    device.address, q);
        case 2:
            return wxString::Format("/Events/%s.%s.%s", word, hex4(device.idVendor), hex4(device.idProduct));
        // Any level other than 1 or 2 gives the level 3 key.
        default:
            return wxString::Format("/Events/%s.%s", word, q);
    }
}

std::vector<HookRunner::Command> ClientHooks::findHooks(Kind kind, const DeviceEvent& device,
                                                        const wxString& qualifier) {
    std::vector<HookRunner::Command> hooks;
    Application& app = host_.application();
    // Levels are tried from the most specific; a level without a configured entry is skipped.
    for (int level = 1; level <= 3; ++level) {
        wxString key = hookKey(kind, level, device, qualifier);
        wxString command;
        if (!app.configReadString(key, &command)) continue;
        hooks.push_back({key, command});
        // Every kind except BeforeBind keeps only the first level it finds.
        if (kind != Kind::BeforeBind) break;
    }
    return hooks;
}

bool ClientHooks::runHooks(Kind kind, const DeviceEvent& device, const wxString& qualifier,
                           std::function<void()> followUp) {
    std::vector<HookRunner::Command> hooks = findHooks(kind, device, qualifier);
    if (hooks.empty()) {
        // Without hooks the follow-up runs here, on the caller's thread, and the call counts as
        // queued.
        if (followUp) followUp();
        return true;
    }
    // The result of the runner's submit is passed on unchanged.
    return runner_.submit({std::move(hooks), std::move(followUp), laneOf(device)});
}

wxString ClientHooks::shellQuoted(const wxString& value) {
    static const wxString safe = "@%+=:,./-_";
    // An empty value is never plain, so it comes out as "''".
    bool plain = !value.empty();
    for (wxUniChar c : value)
        if (!(c.IsAscii() && (wxIsalnum(c) || safe.Find(c) != wxNOT_FOUND))) plain = false;
    if (plain) return value;
    wxString quoted = value;
    // Each "'" closes the quote, adds an escaped quote and reopens it: "it's" becomes "'it'\''s'".
    quoted.Replace("'", "'\\''");
    return "'" + quoted + "'";
}

bool ClientHooks::substituteClientHook(const wxString& text, const DeviceEvent& device, ClientHookPayload* hook) {
    // Splitting fails when the text has no "="; the payload is then left unfilled.
    if (!hook->splitFrom(text)) return false;
    const wxString vendor = hex4(device.idVendor), product = hex4(device.idProduct);
    const wxString address = wxString::Format("%u", device.address);
    // These values are hex ids and a decimal address, so they need no escaping in either the key
    // or the command.
    for (wxString* part : {&hook->name, &hook->command}) {
        part->Replace("$VENDOR_ID$", vendor);
        part->Replace("$PRODUCT_ID$", product);
        part->Replace("$ADDRESS$", address);
    }
    // In the key the serial takes the form hook lookups use (group-changing characters escaped).
    const wxString keySerial =
        AutoUseKeys::serverQualifier(device.serverSerial, device.serverSerial, wxString(), false, false);
    // The serial is put in last, so placeholder words inside a serial are not expanded again.
    hook->name.Replace("$SERVER_SERIAL$", escapeKeyBreaks(keySerial));
    hook->command.Replace("$SERVER_SERIAL$", commandValue(device.serverSerial));
    hook->address = device.address;
    hook->connectionId = device.connectionId;
    return true;
}

void ClientHooks::handleRequestCustomEvent(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_CUSTOM_EVENT>(event);
    if (!request) return;
    StateMirror& mirror = host_.stateMirror();
    // The mirror stays locked until the handler returns, so `device` stays valid while its fields
    // are read.
    auto guard = mirror.lock();
    const DeviceEvent* device = mirror.findDevice(request->address, request->connectionId);
    // A request for a device that the mirror does not hold is dropped without a reply.
    if (!device) return;
    const uint32_t address = request->address;
    const uint16_t connectionId = request->connectionId;
    const wxString& text = request->string;
    // The port action words are matched without regard to case and before the client hook test.
    if (text.IsSameAs("power_cycle_port", false)) {
        Bus::post<EVT_POWER_CYCLE_PORT>(QualifiedAddressPayload(address, connectionId));
    } else if (text.IsSameAs("claim_port", false)) {
        Bus::post<EVT_CLAIM_PORT>(QualifiedAddressPayload(address, connectionId));
    } else if (text.IsSameAs("release_port", false)) {
        Bus::post<EVT_RELEASE_PORT>(QualifiedAddressPayload(address, connectionId));
    } else if (text.IsSameAs("port=on", false) || text.IsSameAs("port=off", false)) {
        // Only "port=on" switches power on; "port=off" passes false.
        Bus::post<EVT_PORT_POWER_CONTROL>(PortPowerControlPayload(address, connectionId, text.IsSameAs("port=on", false)));
    } else if (HookTexts::isClientHookText(text)) {
        ClientHookPayload hook;
        // The payload is posted back to this object's own handler, which checks the substituted
        // key before it stores anything.
        if (substituteClientHook(text, *device, &hook)) Bus::post<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(hook);
    } else {
        // Server handler texts get only the vendor and product ids put in.
        wxString serverText = text;
        serverText.Replace("$VENDOR_ID$", hex4(device->idVendor));
        serverText.Replace("$PRODUCT_ID$", hex4(device->idProduct));
        Bus::post<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER>(AddressConnIdStringPayload(address, connectionId, serverText));
    }
}

void ClientHooks::handleSetClientCustomEventHandler(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER>(event);
    if (!request) return;
    const wxString& name = request->name;
    const wxString& command = request->command;
    // Refuses keys outside the four hook kinds or keys that would leave the Events group, whatever
    // sent the request.
    if (!isHookKeyName(name)) {
        wxLogWarning("Refused to set '%s': only client hook keys can be set this way", name);
        return;
    }
    wxString key = "/Events/" + name;
    // "REMOVE" in any case deletes the key; any other command, empty included, is stored as the
    // hook.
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
    // The address and connection id are captured by value, so the power-on does not depend on the
    // request event, which is gone by then.
    timers_.schedule(1, [address, connectionId] {
        Bus::post<EVT_PORT_POWER_CONTROL>(PortPowerControlPayload(address, connectionId, true));
    });
}
