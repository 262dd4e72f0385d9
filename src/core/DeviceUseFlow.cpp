/*
 * Handles use and stop requests and the server's bind and unbind answers. A use request first
 * needs the driver bridge. While the bridge is opening, the request waits in waitingForDriver_ and
 * is posted again by handleDriverOpenDone. Once the bridge is ready, the device and its qualifier
 * are copied from the mirror under its lock, the lock is released, and the before-bind hooks run
 * with a callback that posts the perform event. A bind success saves a pending password and runs
 * the after hooks; a failure uses auto-use coverage to choose between a delayed retry, switching
 * rules off, and the password reaction that sends a saved password or asks for one. Stop requests
 * follow the same copy-then-hook pattern.
 */
#include "core/DeviceUseFlow.h"

#include <initializer_list>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "core/AutoUseOffNotice.h"
#include "core/AutoUseRules.h"
#include "core/ClientHooks.h"
#include "core/DevicePasswords.h"
#include "core/StateMirror.h"
#include "core/StopUsingAllFilter.h"
#include "core/UsageHost.h"
#include "foundation/BindAckEvent.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "foundation/StringPayload.h"
#include "foundation/UnbindAckEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/StateBits.h"

namespace {
constexpr int64_t kStyleError = MessageBoxStyle::error;

// Only these result codes are told apart; any other failing result shows nothing beyond a possible
// auto-use notice.
enum BindResult { kSuccess = 0, kError = 1, kNotAuthorized = 4, kPasswordRequired = 6, kWrongPassword = 7 };

// Puts `values` in place of the template's "%s" placeholders, left to right; values are not rescanned.
wxString fill(const wxString& format, std::initializer_list<wxString> values) {
    // Example: fill("%s on %s", {"a", "b"}) gives "a on b". A "%s" left after the values run out
    // is copied literally, and a '%' not followed by 's' is copied unchanged.
    wxString text;
    auto next = values.begin();
    for (size_t i = 0; i < format.length(); ++i) {
        if (format[i] == '%' && i + 1 < format.length() && format[i + 1] == 's' && next != values.end()) {
            text += *next++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// "<device> on <server>": the device's nickname or product, its server's name or serial.
wxString deviceOnServer(const DeviceEvent& device, const ConnectionEvent& server) {
    // Empty nickname or server name falls back to the product or the serial.
    const wxString& name = device.nickname.empty() ? device.product : device.nickname;
    const wxString& serverName = server.serverName.empty() ? server.serverSerial : server.serverName;
    return wxString::Format("%s on %s", name, serverName);
}

void showError(const wxString& text) { Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(text, kStyleError)); }

void postStop(uint32_t address, uint16_t connectionId) {
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(address, connectionId));
}
}  // namespace

void DeviceUseFlow::bindEvents() {
    subscriptions_.add<EVT_REQUEST_USE_DEVICE>(this, &DeviceUseFlow::handleRequestUseDevice);
    subscriptions_.add<EVT_BIND_ACK>(this, &DeviceUseFlow::handleBindAck);
    subscriptions_.add<EVT_UNBIND_ACK>(this, &DeviceUseFlow::handleUnbindAck);
    subscriptions_.add<EVT_REQUEST_STOP_USING_DEVICE>(this, &DeviceUseFlow::handleRequestStopUsingDevice);
    subscriptions_.add<EVT_REQUEST_BIND_TRY_AGAIN>(this, &DeviceUseFlow::handleRequestBindTryAgain);
    subscriptions_.add<EVT_STOP_USING_ALL>(this, &DeviceUseFlow::handleStopUsingAll);
    subscriptions_.add<EVT_STOP_USING_ALL_LOCAL>(this, &DeviceUseFlow::handleStopUsingAllLocal);
    subscriptions_.add<EVT_DRIVER_OPEN_DONE>(this, &DeviceUseFlow::handleDriverOpenDone);
}

void DeviceUseFlow::unbindEvents() {
    subscriptions_.clear();
}

// ---- use --------------------------------------------------------------------------------------------------------

void DeviceUseFlow::handleRequestUseDevice(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(event);
    if (!request) return;
    // Ready carries on. Opening queues the request once per device, so a duplicate is dropped.
    // Failed drops the request here without a word.
    switch (host_.bindClientDriver()) {
        case DriverBinding::Ready:
            break;
        case DriverBinding::Opening:
            for (const QualifiedAddressPayload& waiting : waitingForDriver_)
                if (waiting.address == request->address && waiting.connectionId == request->connectionId) return;
            waitingForDriver_.push_back(*request);
            return;
        case DriverBinding::Failed:
            return;
    }
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    ConnectionState* server = mirror.find(request->connectionId);
    const DeviceEvent* found = mirror.findDevice(request->address, request->connectionId);
    if (!server || !found) return;
    // The device is copied because the mirror may change once the lock is released below.
    const DeviceEvent device = *found;
    const wxString qualifier = host_.qualifierOf(server->connection);
    // The lock is released before hooks run, so running hooks never holds the mirror.
    guard.unlock();
    const QualifiedAddressPayload use(request->address, request->connectionId);
    // The perform event is posted only by the callback after the hooks finish; if runHooks returns
    // false the request is dropped and logged.
    if (!hooks_.runHooks(ClientHooks::Kind::BeforeBind, device, qualifier, [use] { Bus::post<EVT_PERFORM_USE_DEVICE>(use); }))
        wxLogError("The use request for device %u on connection %u was dropped: its client hooks could not run",
                   use.address, use.connectionId);
}

void DeviceUseFlow::handleDriverOpenDone(wxThreadEvent& event) {
    // Skip lets other handlers of the same event run as well.
    event.Skip();
    std::vector<QualifiedAddressPayload> waiting;
    // Swapping empties the member before the requests are posted again, so a request that meets a
    // still-opening bridge is queued afresh rather than duplicated.
    waiting.swap(waitingForDriver_);
    // Any value other than 1 is treated as a failed open.
    if (event.GetInt() != 1) {
        if (!waiting.empty())
            wxLogError("%zu use request(s) dropped: the driver could not be opened", waiting.size());
        return;
    }
    // The requests are posted again instead of handled directly, so each goes through
    // handleRequestUseDevice once more.
    for (const QualifiedAddressPayload& request : waiting) Bus::post<EVT_REQUEST_USE_DEVICE>(request);
}

void DeviceUseFlow::handleBindAck(wxThreadEvent& event) {
    event.Skip();
    auto answer = Bus::payloadOf<EVT_BIND_ACK>(event);
    if (!answer) return;
    if (answer->result == kSuccess)
        handleBindAckSucceeded(*answer);
    else
        handleBindAckFailed(*answer);
}

void DeviceUseFlow::handleBindAckSucceeded(const BindAckEvent& answer) {
    // An answer for address 0 names no device, so there is nothing to save or hook.
    if (answer.address == 0) return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    ConnectionState* server = mirror.find(answer.connectionId);
    const DeviceEvent* found = mirror.findDevice(answer.address, answer.connectionId);
    // Password bookkeeping runs before the mirror check, so the sent mark and pending entry are
    // settled even when the device has left the mirror's lists.
    passwords_.handleBindSucceeded(answer.address, answer.connectionId);
    if (!server || !found) return;
    const DeviceEvent device = *found;
    const wxString qualifier = host_.qualifierOf(server->connection);
    guard.unlock();
    // The after-bind hooks get no callback; nothing follows them.
    hooks_.runHooks(ClientHooks::Kind::AfterBind, device, qualifier, nullptr);
}


void DeviceUseFlow::handleBindAckFailed(const BindAckEvent& answer) {
    const int result = answer.result;
    // An answer without a device shows the generic error with an empty placeholder.
    if (answer.address == 0) {
        showError(fill(Translations::getString("ERROR_USING_DEVICE"), {wxString()}));
        return;
    }
    const bool passwordAnswer = result == kPasswordRequired || result == kWrongPassword;
    // The refusal is marked first, so usablePresavedPassword below and in reactToPasswordRefusal
    // already hides a just-refused saved password.
    const bool savedRefused = passwordAnswer && passwords_.noteRefusal(answer.address, answer.connectionId);
    AutoUseRules::Coverage covered;
    wxString host, product, which, offNotice;
    {
        StateMirror& mirror = host_.stateMirror();
        auto guard = mirror.lock();
        ConnectionState* server = mirror.find(answer.connectionId);
        const DeviceEvent* device = mirror.findDevice(answer.address, answer.connectionId);
        if (server && device) {
            const ConnectionEvent& connection = server->connection;
            which = deviceOnServer(*device, connection);
            const wxString qualifier = host_.qualifierOf(connection);
            // Coverage tells which auto-use rules apply to this device.
            covered = autoUse_.coverage(qualifier, *device);
            if (covered.any()) {
                // A plain error on a covered device schedules a retry after the configured delay
                // and returns, so no error box is shown and no rule is switched off.
                if (result == kError) {
                    autoUse_.delayRequestUse(answer.address, answer.connectionId,
                                             autoUse_.delaySetting(SettingDefaults::retryAutoUseDelay));
                    // Logging is done only when mayLogFor allows it for this connection.
                    if (autoUse_.mayLogFor(answer.connectionId))
                        wxLogMessage("Retrying to use device at address %u on server %s (%s:%u), the previous bind "
                                     "failed with an error (see server log)",
                                     answer.address, connection.serverName, connection.host,
                                     static_cast<unsigned>(connection.port));
                    return;
                }
                // Rules stay on only while a saved password can still be sent. Example: a
                // password-required answer with a usable saved password keeps the rules and sends
                // it; once that password is refused, usable is "" and the rules go off.
                bool keepRules = passwordAnswer &&
                                 !passwords_.usablePresavedPassword(answer.address, answer.connectionId).empty();
                if (!keepRules) {
                    autoUse_.switchOff(qualifier, *device, result == kNotAuthorized);
                    offNotice = AutoUseOffNotice::text(
                        AutoUseOffNotice::switchedOff(covered, result == kNotAuthorized), which, result);
                }
                // host and product are kept only for covered devices; the not-authorized log line
                // below uses them.
                host = connection.host;
                product = device->product;
            }
        }
    }
    // A rule never goes off without a word: told before the prompt or the error that follows.
    if (!offNotice.empty()) {
        wxLogMessage("%s", offNotice);
        Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(offNotice, MessageBoxStyle::information));
    }
    switch (result) {
        case kError:
            showError(fill(Translations::getString("ERROR_USING_DEVICE"), {wxString()}));
            break;
        case kNotAuthorized:
            // A device covered by a server or all rule is only logged; any other gets an error box
            // naming the device.
            if (covered.server || covered.all) {
                if (autoUse_.mayLogFor(answer.connectionId))
                    wxLogMessage("%s", fill(Translations::getString("UNAUTHORIZED_AUTO_USE_HUB_DEVICE"), {host, product}));
            } else {  // which device of which server (one line: the message list shows one a row)
                // Example: "Printer on srv1: " followed by the translated text; an unknown device
                // gets the text alone.
                showError((which.empty() ? wxString() : which + ": ") + Translations::getString("NOT_AUTHORIZED"));
            }
            break;
        case kPasswordRequired:
        case kWrongPassword:
            reactToPasswordRefusal(answer, savedRefused);
            break;
        default:
            break;
    }
}

void DeviceUseFlow::reactToPasswordRefusal(const BindAckEvent& answer, bool savedRefused) {
    const uint32_t address = answer.address;
    const uint16_t connectionId = answer.connectionId;
    // A usable saved password is sent and its send recorded, so that the next refusal can mark it;
    // the user is not asked.
    wxString saved = passwords_.usablePresavedPassword(address, connectionId);
    if (!saved.empty()) {
        Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(address, connectionId, saved));
        passwords_.noteSavedPasswordSent(address, connectionId, saved);
        wxLogMessage("Sending presaved password for device %u on connection %u", address, connectionId);
        return;
    }
    // In daemon mode a refused saved password only leaves a log line, and no request is posted.
    if (savedRefused && host_.application().flags.daemonMode) {
        wxLogMessage("The saved password for device %u on connection %u was refused; it is not sent again", address,
                     connectionId);
        return;
    }
    // A refused saved password makes the prompt say "wrong" even when the answer was
    // password-required.
    bool wrong = savedRefused || answer.result == kWrongPassword;
    if (host_.application().flags.daemonMode) {
        // No window takes the request in service mode: leave a trace of why the use failed.
        wxLogMessage(wrong ? "The password for device %u on connection %u was wrong: nobody can be asked in service mode"
                           : "Device %u on connection %u needs a password: nobody can be asked in service mode",
                     address, connectionId);
    }
    // The request is posted in daemon mode as well, after the log line.
    Bus::post<EVT_REQUEST_DEVICE_PASSWORD>(RequestDevicePasswordPayload(address, connectionId, wrong));
}

void DeviceUseFlow::handleRequestBindTryAgain(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_BIND_TRY_AGAIN>(event);
    if (!request) return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // Every request is appended under the lock, without checking for duplicates.
    mirror.bindTryAgainDevices.push_back(*request);
}

// ---- stop -------------------------------------------------------------------------------------------------------

void DeviceUseFlow::handleUnbindAck(wxThreadEvent& event) {
    event.Skip();
    auto answer = Bus::payloadOf<EVT_UNBIND_ACK>(event);
    if (!answer) return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    ConnectionState* server = mirror.find(answer->connectionId);
    const DeviceEvent* found = mirror.findDevice(answer->address, answer->connectionId);
    if (!server || !found) return;
    // A result of 2 for a device this client was using is logged as being kicked off and recorded
    // in the mirror.
    if (answer->result == 2 && UsageHost::usedByThisClient(*found)) {
        wxLogMessage("You were just kicked off '%s'", found->product);
        mirror.kickedOffDevices.push_back(QualifiedAddressPayload(answer->address, answer->connectionId));
    }
    const DeviceEvent device = *found;
    const wxString qualifier = host_.qualifierOf(server->connection);
    guard.unlock();
    // After-unbind hooks run for every unbind answer of a device still in the mirror.
    hooks_.runHooks(ClientHooks::Kind::AfterUnbind, device, qualifier, nullptr);
}

void DeviceUseFlow::handleRequestStopUsingDevice(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_STOP_USING_DEVICE>(event);
    if (!request) return;
    const uint32_t address = request->address;
    const uint16_t connectionId = request->connectionId;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    ConnectionState* server = mirror.find(connectionId);
    const DeviceEvent* found = mirror.findDevice(address, connectionId);
    // Stopping a device this client uses also turns off auto-use matching its server, interface
    // and ids.
    if (found && UsageHost::usedByThisClient(*found)) {
        autoUse_.turnOffAutoUse(found->serverSerial, server->connection.serverName, server->connection.interfaceName,
                                found->idProduct, found->idVendor, address);
    } else {
        const Application& app = host_.application();
        // Any other device may be stopped only in admin or daemon mode; a device or server missing
        // from the mirror gets its stop posted directly, without hooks.
        if (!app.flags.adminMode && !app.flags.daemonMode) return;
        if (!server || !found) {
            postStop(address, connectionId);
            return;
        }
    }
    const DeviceEvent device = *found;
    const wxString qualifier = host_.qualifierOf(server->connection);
    guard.unlock();
    // As with use, the stop is posted by the hook callback once the before-unbind hooks are done.
    if (!hooks_.runHooks(ClientHooks::Kind::BeforeUnbind, device, qualifier,
                         [address, connectionId] { postStop(address, connectionId); }))
        wxLogError("The stop request for device %u on connection %u was dropped: its client hooks could not run",
                   address, connectionId);
}

bool DeviceUseFlow::matchStopUsingAllOptionalAddress(const wxString& filter, const ConnectionEvent* connection) {
    // A null connection never matches.
    return connection && StopUsingAllFilter::matches(filter, *connection);
}

void DeviceUseFlow::handleStopUsingAll(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_STOP_USING_ALL>(event);
    if (!request) return;
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // Each device of a matching server whose state has a stopAllMask bit gets a stop posted; no
    // hooks run on this path.
    for (auto& entry : mirror.entries()) {
        const ConnectionEvent& connection = entry.second->connection;
        if (!matchStopUsingAllOptionalAddress(request->string, &connection)) continue;
        for (const DeviceEvent& device : entry.second->devices)
            if ((device.state & DeviceStateBits::stopAllMask) != 0) postStop(device.address, connection.connectionId);
    }
}

void DeviceUseFlow::handleStopUsingAllLocal(wxThreadEvent&) {
    StateMirror& mirror = host_.stateMirror();
    auto guard = mirror.lock();
    // The local variant stops only shared devices that this client uses, on every server.
    for (auto& entry : mirror.entries())
        for (const DeviceEvent& device : entry.second->devices)
            if ((device.state & DeviceStateBits::shared) != 0 && UsageHost::usedByThisClient(device))
                postStop(device.address, entry.second->connection.connectionId);
}
