/*
 * Keeps the device passwords the user asked to remember and answers certificate-password requests
 * that arrive on the event bus. A password to remember first waits in the mirror's
 * pendingDevicePasswords. handleBindSucceeded then moves it into the config string under
 * configKey, keyed by a device name built from the server's qualifier and the device address. Two
 * in-memory tables stop a refused saved password from being sent again: sentSaved_ records the
 * saved password last sent for each device, noteRefusal turns that record into a refused_ pair,
 * and usablePresavedPassword then hides that password. forgetMarks clears both marks whenever a
 * device's saved password is replaced or removed.
 */
#include "core/DevicePasswords.h"

#include <algorithm>

#include <wx/log.h>

#include "foundation/Application.h"
#include "core/SavedPasswordList.h"
#include "core/StateMirror.h"
#include "core/UsageHost.h"
#include "foundation/EventBus.h"
#include "foundation/GetPasswordPayload.h"

const char* const DevicePasswords::configKey = "/General/PresavedPasswords";

namespace {
// Returns the first entry whose address and connectionId both match, or list.end() when none does;
// it works on any container whose entries have those two members.
template <class List>
typename List::iterator findEntry(List& list, uint32_t address, uint16_t connectionId) {
    return std::find_if(list.begin(), list.end(), [&](const auto& entry) {
        return entry.address == address && entry.connectionId == connectionId;
    });
}
}  // namespace

void DevicePasswords::bindEvents() {
    subscriptions_.add<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(this, &DevicePasswords::handleLocalSaveDevicePassword);
    subscriptions_.add<EVT_SYNCHRONOUS_GET_PASSWORD>(this, &DevicePasswords::handleSynchronousGetPassword);
}

void DevicePasswords::unbindEvents() {
    subscriptions_.clear();
}

void DevicePasswords::handleLocalSaveDevicePassword(wxThreadEvent& event) {
    // A missing payload is ignored.
    auto entry = Bus::payloadOf<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(event);
    if (!entry) return;
    // One event carries three commands. A non-empty string saves it. An empty string with a
    // non-zero address or connection id forgets that one device. An empty string with both ids
    // zero forgets every saved password. Example: address 5, connection 0 and "" forget only
    // device 5 on connection 0.
    if (!entry->string.empty())
        localSaveDevicePassword(*entry);
    else if (entry->address != 0 || entry->connectionId != 0)
        localUnsaveDevicePassword(*entry);
    else
        localUnsaveAllDevicePasswords();
}

void DevicePasswords::handleSynchronousGetPassword(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_SYNCHRONOUS_GET_PASSWORD>(event);
    // Without a reply object nobody is waiting for the answer, so the user is not asked.
    if (!request || !request->reply) return;
    wxString answer;
    // When the user gives no answer, the waiting side is told to cancel rather than being left
    // blocked.
    if (host_.askPassword(request->prompt, &answer)) {
        request->reply->answer(answer);
    } else {
        if (host_.application().flags.daemonMode) wxLogMessage("No one can be asked for a certificate password");
        request->reply->cancel();
    }
}

void DevicePasswords::localSaveDevicePassword(const AddressConnIdStringPayload& entry) {
    // The lock is held across the search and the insert, so the pending list cannot change between
    // them.
    auto guard = host_.stateMirror().lock();
    auto& pending = host_.stateMirror().pendingDevicePasswords;
    // A second save for the same device before any bind succeeds replaces the waiting password, so
    // at most one password waits per device through this path.
    auto found = findEntry(pending, entry.address, entry.connectionId);
    if (found != pending.end())
        found->string = entry.string;
    else
        pending.push_back(entry);
}

void DevicePasswords::localUnsaveDevicePassword(const AddressConnIdStringPayload& entry) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    auto found = findEntry(mirror.pendingDevicePasswords, entry.address, entry.connectionId);
    // The pending entry is removed first, because the stored copy can only be found while the
    // device's server still yields a name.
    if (found != mirror.pendingDevicePasswords.end()) mirror.pendingDevicePasswords.erase(found);
    wxString name = deviceName(entry.address, entry.connectionId);
    if (name.empty()) return;
    // The marks are dropped so that a password saved later under this name does not count as
    // already refused.
    forgetMarks(name);
    Application& app = host_.application();
    wxString stored;
    if (!app.configReadString(configKey, &stored)) return;
    SavedPasswordList list = SavedPasswordList::parse(stored);
    // The config is rewritten only when remove reports that at least one entry went.
    if (list.remove(name) > 0) app.configWriteString(configKey, list.format());
}

void DevicePasswords::localUnsaveAllDevicePasswords() {
    // Clears the stored list, the pending list and both mark tables, so no earlier refusal
    // outlives the reset.
    host_.application().configWriteString(configKey, "");
    host_.stateMirror().pendingDevicePasswords.clear();
    sentSaved_.clear();
    refused_.clear();
}

wxString DevicePasswords::deviceName(uint32_t address, uint16_t connectionId) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    ConnectionState* server = mirror.find(connectionId);
    if (!server) return wxString();
    wxString qualifier = host_.qualifierOf(server->connection);
    // Example: qualifier "srv" and address 7 give "srv.7". An empty qualifier yields "", which
    // callers treat as "no name" and skip.
    return qualifier.empty() ? wxString() : wxString::Format("%s.%u", qualifier, address);
}

wxString DevicePasswords::getPresavedDevicePassword(uint32_t address, uint16_t connectionId) {
    wxString stored;
    // A missing config value, or a device without a name, gives "".
    if (!host_.application().configReadString(configKey, &stored)) return wxString();
    wxString name = deviceName(address, connectionId);
    wxString password;
    if (name.empty() || !SavedPasswordList::parse(stored).find(name, &password)) return wxString();
    return password;
}

wxString DevicePasswords::usablePresavedPassword(uint32_t address, uint16_t connectionId) {
    wxString password = getPresavedDevicePassword(address, connectionId);
    if (password.empty()) return password;
    // Marks are keyed by the lower-cased name, so names that differ only in case share their
    // marks.
    wxString name = lowered(deviceName(address, connectionId));
    // A password is hidden only for this exact (name, password) pair, so a different password
    // saved later for the device is usable again.
    return refused_.count({name, password}) ? wxString() : password;
}

void DevicePasswords::noteSavedPasswordSent(uint32_t address, uint16_t connectionId, const wxString& password) {
    wxString name = deviceName(address, connectionId);
    // Only the last sent password is kept per device; a repeated send overwrites it.
    if (!name.empty()) sentSaved_[lowered(name)] = password;
}

bool DevicePasswords::noteRefusal(uint32_t address, uint16_t connectionId) {
    wxString name = lowered(deviceName(address, connectionId));
    if (name.empty()) return false;
    auto sent = sentSaved_.find(name);
    // Only a refusal that follows a sent saved password marks that password; refusing a password
    // the user typed leaves refused_ unchanged.
    if (sent != sentSaved_.end()) {
        refused_.insert({name, sent->second});
        sentSaved_.erase(sent);
    }
    wxString saved = getPresavedDevicePassword(address, connectionId);
    // Example: "abc" is sent and refused, so refused_ holds (name, "abc"); the result is true
    // while "abc" is still saved, and false once the user has saved "xyz".
    return !saved.empty() && refused_.count({name, saved}) > 0;
}

void DevicePasswords::handleBindSucceeded(uint32_t address, uint16_t connectionId) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    wxString name = deviceName(address, connectionId);
    // A success answers the last sent password, so its sent mark is dropped even when nothing is
    // pending.
    if (!name.empty()) sentSaved_.erase(lowered(name));
    auto pending = findEntry(mirror.pendingDevicePasswords, address, connectionId);
    // With no pending entry the stored list is left untouched.
    if (pending == mirror.pendingDevicePasswords.end()) return;
    if (!name.empty()) {
        Application& app = host_.application();
        wxString stored;
        // The read's result is not checked, so when the key is missing the list is parsed from the
        // still-empty string.
        app.configReadString(configKey, &stored);
        SavedPasswordList list = SavedPasswordList::parse(stored);
        // The config is written only when put reports a change.
        if (list.put(name, pending->string)) app.configWriteString(configKey, list.format());
        // A newly stored password makes old refusal marks for this name meaningless.
        forgetMarks(name);
    }
    // The pending entry is removed even when the device has no name and nothing was stored.
    mirror.pendingDevicePasswords.erase(pending);
}

void DevicePasswords::forgetMarks(const wxString& name) {
    wxString key = lowered(name);
    sentSaved_.erase(key);
    // refused_ is ordered by pair, so every pair is checked against the key; erase returns the
    // following iterator, which keeps the loop valid while removing.
    for (auto it = refused_.begin(); it != refused_.end();) it = it->first == key ? refused_.erase(it) : std::next(it);
}
