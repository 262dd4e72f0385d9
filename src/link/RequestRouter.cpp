#include "link/RequestRouter.h"

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EncryptedRequest.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/PortPowerControlPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleNexlumePayload.h"
#include "link/ProtocolHandler.h"

RequestRouter::RequestRouter(Targets targets) : targets_(std::move(targets)) {
    using P = ProtocolHandler;
    auto& s = subscriptions_;
    s.add<EVT_PERFORM_USE_DEVICE>(this, &RequestRouter::toConnection<EVT_PERFORM_USE_DEVICE, &P::useDevice, false>);
    s.add<EVT_PERFORM_STOP_USING_DEVICE>(
        this, &RequestRouter::toConnection<EVT_PERFORM_STOP_USING_DEVICE, &P::stopUsingDevice, false>);
    s.add<EVT_PERFORM_RENAME_SERVER>(this, &RequestRouter::toServerSerial<EVT_PERFORM_RENAME_SERVER, &P::renameServer>);
    s.add<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(this, &RequestRouter::renameByHostnamePort);
    s.add<EVT_SET_DEVICE_NICKNAME>(
        this, &RequestRouter::toConnection<EVT_SET_DEVICE_NICKNAME, &P::setDeviceNickname, false>);
    s.add<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER>(
        this,
        &RequestRouter::toConnection<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER, &P::setServerCustomEventHandler, false>);
    s.add<EVT_PORT_POWER_CONTROL>(this,
                                  &RequestRouter::toConnection<EVT_PORT_POWER_CONTROL, &P::portPowerControl, false>);
    s.add<EVT_SERVER_ADMIN_REQUEST>(this, &RequestRouter::serverAdminRequest);
    s.add<EVT_REMOTE_EXEC_REQUEST>(this, &RequestRouter::toConnection<EVT_REMOTE_EXEC_REQUEST, &P::remoteExec, false>);
    s.add<EVT_SET_ADMIN_PASSWORD>(this,
                                  &RequestRouter::toConnection<EVT_SET_ADMIN_PASSWORD, &P::setAdminPassword, false>);
    s.add<EVT_IGNORE_DEVICE>(this, &RequestRouter::toConnection<EVT_IGNORE_DEVICE, &P::ignoreDevice, false>);
    s.add<EVT_ADD_REVERSE_CLIENT>(this, &RequestRouter::toServerSerial<EVT_ADD_REVERSE_CLIENT, &P::addReverseClient>);
    s.add<EVT_REMOVE_REVERSE_CLIENT>(
        this, &RequestRouter::toServerSerial<EVT_REMOVE_REVERSE_CLIENT, &P::removeReverseClient>);
    s.add<EVT_UNIGNORE_DEVICE_REQUEST>(
        this, &RequestRouter::toConnection<EVT_UNIGNORE_DEVICE_REQUEST, &P::unignoreDevice, true>);
    s.add<EVT_LIST_REVERSE_CLIENTS>(this, &RequestRouter::listReverseClients);
    s.add<EVT_LIST_IGNORED_DEVICES>(
        this, &RequestRouter::toConnection<EVT_LIST_IGNORED_DEVICES, &P::listIgnoredDevices, true>);
    s.add<EVT_GET_TIME_IN_USE>(this, &RequestRouter::toConnection<EVT_GET_TIME_IN_USE, &P::getTimeInUse, true>);
    s.add<EVT_SET_DEVICE_PASSWORD>(this,
                                   &RequestRouter::toConnection<EVT_SET_DEVICE_PASSWORD, &P::setDevicePassword, true>);
    s.add<EVT_TOGGLE_NEXLUME>(this, &RequestRouter::toServerSerial<EVT_TOGGLE_NEXLUME, &P::toggleNexlume>);
    s.add<EVT_CLAIM_PORT>(this, &RequestRouter::toConnection<EVT_CLAIM_PORT, &P::claimPort, false>);
    s.add<EVT_RELEASE_PORT>(this, &RequestRouter::toConnection<EVT_RELEASE_PORT, &P::releasePort, false>);
}

ProtocolHandler* RequestRouter::withId(int64_t connectionId) const {
    for (ProtocolHandler* handler : targets_())
        if (int64_t(handler->connectionId()) == connectionId) return handler;
    return nullptr;
}

template <int Id, void (ProtocolHandler::*Request)(const Bus::PayloadOf<Id>&), bool EndsHere>
void RequestRouter::toConnection(wxThreadEvent& event) {
    const auto request = Bus::payloadOf<Id>(event);
    ProtocolHandler* target = request ? withId(int64_t(request->connectionId)) : nullptr;
    if (!target || !EndsHere) event.Skip();
    if (target) (target->*Request)(*request);
}

template <int Id, void (ProtocolHandler::*Request)(const Bus::PayloadOf<Id>&)>
void RequestRouter::toServerSerial(wxThreadEvent& event) {
    event.Skip();
    const auto request = Bus::payloadOf<Id>(event);
    if (!request) return;
    for (ProtocolHandler* handler : targets_())
        if (handler->servesSerial(request->serverSerial)) (handler->*Request)(*request);
}

void RequestRouter::serverAdminRequest(wxThreadEvent& event) {
    event.Skip();
    if (ProtocolHandler* target = withId(event.GetInt())) target->requestServerAdmin();
}

void RequestRouter::renameByHostnamePort(wxThreadEvent& event) {
    event.Skip();
    const auto request = Bus::payloadOf<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(event);
    if (!request || request->port < 0 || request->port > 65535) return;
    for (ProtocolHandler* handler : targets_())
        if (handler->servesHostnamePort(request->hostname, int(request->port)))
            handler->renameServerByHostnamePort(*request);
}

// The first handler whose server reports the serial takes the request; the event ends there.
void RequestRouter::listReverseClients(wxThreadEvent& event) {
    const auto request = Bus::payloadOf<EVT_LIST_REVERSE_CLIENTS>(event);
    if (request) {
        for (ProtocolHandler* handler : targets_()) {
            if (handler->servesSerial(request->string)) {
                handler->listReverseClients(*request);
                return;
            }
        }
    }
    event.Skip();
}
