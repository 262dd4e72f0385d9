/*
 * Decides, from a parsed request, whether it is an owner-only action and whether the one-shot
 * sender must carry it over the local socket. protectedAction names the action for the protected
 * forms, and check turns that name into OwnerCheck's refusal for the request's origin.
 * carriesPassword and needsSocket share the helper that parses an "EVT" argument into a bus event
 * to read its password.
 */
#include "ipc/ProtectedCommands.h"

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "ipc/ConfigKeyGuard.h"
#include "ipc/OwnerCheck.h"
#include "ipc/SerializedEvent.h"

namespace {
// The password text of an "EVT" request carrying EVT_SET_DEVICE_PASSWORD or EVT_LOCAL_SAVE_DEVICE_PASSWORD, or
// nullopt for any other request.
bool serializedPassword(const IPCRequest& request, int* eventId, wxString* password) {
    if (request.keyword != "EVT") return false;
    wxString error;
    // The XML is everything after "EVT,"; the parse error text is dropped, so a malformed "EVT"
    // counts as neither protected nor password-carrying.
    std::unique_ptr<wxThreadEvent> event = SerializedEvent::parse(request.restAfterComma(1), &error);
    if (!event) return false;
    *eventId = event->GetId();
    if (*eventId == EVT_LOCAL_SAVE_DEVICE_PASSWORD) {
        auto payload = Bus::payloadOf<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(*event);
        *password = payload ? payload->string : wxString();
        return true;
    }
    if (*eventId == EVT_SET_DEVICE_PASSWORD) {
        auto payload = Bus::payloadOf<EVT_SET_DEVICE_PASSWORD>(*event);
        *password = payload ? payload->string : wxString();
        return true;
    }
    return false;
}

}  // namespace

wxString ProtectedCommands::protectedAction(const IPCRequest& request) {
    if (request.keyword == "DELETE_CONFIG_ON_EXIT") return "deleting the configuration";
    if (request.keyword == "CLEAR LOG") return "clearing the log";
    int eventId = 0;
    wxString password;
    // Only the save event with an empty password is protected; setting a password, or saving a
    // non-empty one, is not.
    if (serializedPassword(request, &eventId, &password) && eventId == EVT_LOCAL_SAVE_DEVICE_PASSWORD &&
        password.empty())
        return "forgetting saved passwords";
    return wxString();
}

wxString ProtectedCommands::check(const IPCRequest& request) {
    wxString action = protectedAction(request);
    return action.empty() ? wxString() : OwnerCheck::refusal(request.origin, action);
}

bool ProtectedCommands::carriesPassword(const IPCRequest& request) {
    // "USE,QNAP.114,secret" carries one in argument2, while "USE,QNAP.114" does not.
    if (request.keyword == "USE") return !request.argument2.empty();
    int eventId = 0;
    wxString password;
    return serializedPassword(request, &eventId, &password) && !password.empty();
}

bool ProtectedCommands::needsSocket(const wxString& command) {
    IPCRequest request(command);
    if (request.trimmed.Find('\n') != wxNOT_FOUND) return true;  // a line end would end it early on the pipes
    // ConfigKeyGuard: protected configuration keys, hook changes and driver commands.
    return !protectedAction(request).empty() || carriesPassword(request) || ConfigKeyGuard::needsPeerCredentials(command);
}
