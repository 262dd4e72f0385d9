/*
 * Answers the configuration commands of the command server: addTo maps each command word to a
 * handler, and each handler takes the parsed request and returns the answer text. A write runs
 * writeRefusal first (key guard, then quota, then rangeRefusal, stopping at the first refusal),
 * then stores through the client's settings directly for a trusted origin, or unsaved with a later
 * batched save for any other. Reads pass the same key guard and go through StoredSetting. With no
 * client settings, writes answer "OK" without storing and reads fall back to their defaults.
 */
#include "ipc/SettingCommands.h"

#include <climits>
#include <cstdint>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/EventBus.h"
#include "ipc/CommandContext.h"
#include "ipc/CommandHost.h"
#include "ipc/ConfigKeyGuard.h"
#include "ipc/ConfigQuota.h"
#include "ipc/SerializedEvent.h"
#include "foundation/SettingRanges.h"
#include "ipc/StoredSetting.h"

using namespace CommandAnswers;

Application* SettingCommands::settings() const { return context_.settings; }

void SettingCommands::addTo(CommandTable& table) {
    table.push_back(commandRow("CONFIG_WRITE_STRING", this, &SettingCommands::writeString));
    table.push_back(commandRow("CONFIG_WRITE_BOOL", this, &SettingCommands::writeBool));
    table.push_back(commandRow("CONFIG_WRITE_INT", this, &SettingCommands::writeInt));
    table.push_back(commandRow("CONFIG_READ_STRING", this, &SettingCommands::readString));
    table.push_back(commandRow("CONFIG_READ_LONG", this, &SettingCommands::readLong));
    // CONFIG_READ_INT shares readLong, so both answer with the same 32-bit formatting.
    table.push_back(commandRow("CONFIG_READ_INT", this, &SettingCommands::readLong));
    table.push_back(commandRow("CONFIG_READ_BOOL", this, &SettingCommands::readBool));
    table.push_back(commandRow("EVT", this, &SettingCommands::serializedEvent));
    table.push_back(commandRow("GET_CONNECTION_IP_AS_STRING", this, &SettingCommands::connectionIp));
    table.push_back(commandRow("GET_SSL_PEER_INFO_STRING", this, &SettingCommands::sslPeerInfo));
    table.push_back(commandRow("DELETE_CONFIG_ON_EXIT", this, &SettingCommands::deleteConfigOnExit));
}

wxString SettingCommands::serializedEvent(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString error;
    // Everything after the first comma is the serialized event; when parse returns null, the text
    // it put in `error` is the answer.
    std::unique_ptr<wxThreadEvent> event = SerializedEvent::parse(request.restAfterComma(1), &error);
    if (!event) {
        if (context_.mayLog(request.origin)) wxLogWarning("IPC Server refused a serialized event: %s", error);
        return error;
    }
    // Hook changes and kernel driver commands: only root or the client's own user.
    wxString refusal = ConfigKeyGuard::checkSerializedEvent(*event, request.origin);
    if (!refusal.empty()) return refusal;
    wxLogInfo("IPC Server posts serialized event %d", event->GetId());
    // release() hands the event to Bus::queue, so this function no longer deletes it.
    Bus::queue(event.release());
    return "OK";
}

wxString SettingCommands::writeString(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    // The value is everything after the second comma, so a string value may itself hold commas.
    const wxString value = request.restAfterComma(2);
    wxString refusal = writeRefusal(request, &key, value);
    if (!refusal.empty()) return refusal;
    // A write from any other origin than root or the client's own user is stored unsaved; string
    // and bool writes always ask for the later save.
    if (!request.origin.trusted()) return writeForOtherUser(key, value, true);
    if (settings() && !settings()->configWriteString(key, value)) return notSaved;
    return "OK";
}

wxString SettingCommands::writeBool(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    const bool value = IPCRequest::isTrue(request.argument2);
    wxString refusal = writeRefusal(request, &key, value ? "1" : "0");
    if (!refusal.empty()) return refusal;
    if (!request.origin.trusted()) return writeForOtherUser(key, value ? "1" : "0", true);
    if (settings() && !settings()->configWriteBool(key, value)) return notSaved;
    return "OK";
}

wxString SettingCommands::writeInt(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    // The leading number is clamped into int first, so the guard, quota and range check see the
    // same text that is stored.
    const int value = CommandArguments::clampToInt(IPCRequest::leadingNumber(request.argument2));
    // Only writeInt lets the requester choose whether to save, and the choice reaches both the
    // trusted and the other path.
    const bool save = IPCRequest::isTrue(request.argument3);
    wxString refusal = writeRefusal(request, &key, wxString::Format("%d", value));
    if (!refusal.empty()) return refusal;
    if (!request.origin.trusted()) return writeForOtherUser(key, wxString::Format("%d", value), save);
    if (settings() && !settings()->configWriteInt(key, value, save)) return notSaved;
    return "OK";
}

wxString SettingCommands::writeForOtherUser(const wxString& key, const wxString& text, bool save) const {
    if (!settings()) return "OK";
    if (!settings()->configWriteUnsaved(key, text)) return notSaved;
    // The save is only scheduled, so this answer cannot report its outcome.
    if (save) context_.host->saveConfigurationSoon();
    return "OK";
}

wxString SettingCommands::writeRefusal(const IPCRequest& request, wxString* key, const wxString& value) const {
    // The key guard also writes the normalised key into *key; quota and range run only while there
    // is no refusal, so the first refusal wins.
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Write, request.origin, key);
    if (refusal.empty()) refusal = ConfigQuota::check(settings(), *key, value, request.origin);
    if (refusal.empty()) refusal = rangeRefusal(*key, value);
    // Logged only when the context allows it for this origin, with the key cut to 120 characters
    // to keep each line bounded.
    if (!refusal.empty() && context_.mayLog(request.origin))
        wxLogWarning("IPC Server refused a configuration write of %s: %s", key->Left(120), refusal);
    return refusal;
}

wxString SettingCommands::rangeRefusal(const wxString& key, const wxString& value) const {
    // Only a time-out not above the period in force is refused: with it every server link would be dropped
    // once a period. Any other value is stored as sent and read as the nearest value that works.
    const SettingRanges::Range* range = SettingRanges::find(key);
    // No limit, no setting to stay above, or no settings: nothing to refuse.
    if (!range || !range->above || !settings()) return wxString();
    const long above = settings()->configReadLong(range->above, SettingRanges::find(range->above)->defaultValue);
    const long number = SettingRanges::storedNumber(value, range->defaultValue);
    // Example: with 60 in force for the other setting, 61 is accepted while 60 or 30 is refused.
    if (number > above) return wxString();
    return "ERROR: " + key + " " + SettingRanges::expectation(*range, number, above) +
           ": every server link would be dropped once a period";
}

wxString SettingCommands::readString(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Read, request.origin, &key);
    if (!refusal.empty()) return refusal;
    // Without a second argument the default is the empty string; with one, everything after the
    // second comma.
    wxString defaultValue = request.hasArgument2 ? request.restAfterComma(2) : wxString();
    return StoredSetting::readString(settings(), key, defaultValue);
}

wxString SettingCommands::readLong(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Read, request.origin, &key);
    if (!refusal.empty()) return refusal;
    long long defaultValue = IPCRequest::leadingNumber(request.argument2);
    // Clamped into long before the read: where long has 32 bits, a default of 5000000000 becomes
    // 2147483647.
    long defaultLong =
        defaultValue > LONG_MAX ? LONG_MAX : defaultValue < LONG_MIN ? LONG_MIN : static_cast<long>(defaultValue);
    long value = StoredSetting::readLong(settings(), key, defaultLong);
    // The answer keeps the low 32 bits read as signed: a value of 4294967295 comes back as -1.
    return wxString::Format("%d", static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(value))));
}

wxString SettingCommands::readBool(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Read, request.origin, &key);
    if (!refusal.empty()) return refusal;
    bool defaultValue = IPCRequest::isTrue(request.argument2);
    return StoredSetting::readBool(settings(), key, defaultValue) ? "TRUE" : "FALSE";
}

wxString SettingCommands::connectionIp(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    // Only the low 16 bits of the leading number name the connection: 65537 asks for connection 1.
    auto connectionId = static_cast<uint16_t>(IPCRequest::leadingNumber(request.argument1) & 0xffff);
    return settings() ? settings()->getConnectionIpAsString(connectionId) : wxString();
}

wxString SettingCommands::sslPeerInfo(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    auto connectionId = static_cast<uint16_t>(IPCRequest::leadingNumber(request.argument1) & 0xffff);
    return settings() ? settings()->getSSLPeerInfoString(connectionId) : wxString();
}

wxString SettingCommands::deleteConfigOnExit(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    // Only the flag is set here; nothing is removed, and the answer is "OK" even without settings.
    if (settings()) settings()->flags.deleteConfigOnExit = true;
    return "OK";
}
