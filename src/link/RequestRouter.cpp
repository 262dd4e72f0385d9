/*
 * Routes the client's request events from the bus to the protocol handlers of the connections they
 * address. The constructor registers one row per event id: how the target is found, whether the
 * event stops there, and either a builder of the message to post or a handler method to call. Each
 * row becomes a closure in rows_ keyed by event id, and every id is subscribed to routed(), which
 * looks the closure up and runs it. The handlers are searched in the list the Targets callback
 * returns at that moment.
 */
#include "link/RequestRouter.h"

#include <optional>
#include <type_traits>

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
#include "link/ClientRequestBuilder.h"
#include "link/ProtocolHandler.h"

namespace {

using B = ClientRequestBuilder;

// Builders turn a request's record into the server message, using only the fields that message
// needs; the two list builders ignore their record entirely.
MessagePtr rename(const RenameServerPayload& r) { return B::generateRenameServerMsg(r.serverName); }
MessagePtr renameByHostnamePort(const RenameServerByHostnamePortEvent& r) {
    return B::generateRenameServerMsg(r.serverName);
}
MessagePtr nickname(const SetDeviceNicknamePayload& r) {
    return B::generateSetDeviceNicknameMsg(r.idVendor, r.idProduct, r.address, r.deviceSerial, r.nickname);
}
MessagePtr serverHook(const AddressConnIdStringPayload& r) {
    return B::generateSetServerCustomEventHandlerMsg(r.string);
}
MessagePtr portPower(const PortPowerControlPayload& r) { return B::generatePortPowerMsg(r.address, r.on); }
// The admin request's payload is NumberPayload, not a record: its row gets a default-built request
// and finds the connection id in the event's number.
MessagePtr serverAdmin(const NumberPayload&) { return B::generateServerAdminRequestMsg(); }
MessagePtr remoteExec(const EncryptedRequest& r) { return B::generateRemoteExecRequestMsg(r.data(), r.length()); }
MessagePtr adminPassword(const EncryptedRequest& r) { return B::generateSetAdminPasswordMsg(r.data(), r.length()); }
MessagePtr addReverse(const ReversePayload& r) {
    return B::generateAddRemoveReverseClientMsg(true, r.clientHost, r.clientPort);
}
MessagePtr removeReverse(const ReversePayload& r) {
    return B::generateAddRemoveReverseClientMsg(false, r.clientHost, r.clientPort);
}
MessagePtr unignore(const AddressConnIdStringPayload& r) { return B::generateUnignoreDeviceRequestMsg(r.string); }
MessagePtr listReverse(const StringPayload&) { return B::generateListReverseClientsMsg(); }
MessagePtr listIgnored(const AddressConnIdStringPayload&) { return B::generateListIgnoredDevicesMsg(); }
MessagePtr timeInUse(const AddressConnIdStringPayload& r) { return B::generateGetTimeInUseMsg(r.address); }
MessagePtr toggleNexlume(const ToggleNexlumePayload& r) { return B::generateToggleNexlumeMsg(r.on); }
MessagePtr claim(const QualifiedAddressPayload& r) { return B::generateClaimPortMsg(r.address); }
MessagePtr release(const QualifiedAddressPayload& r) { return B::generateReleasePortMsg(r.address); }

}  // namespace

RequestRouter::RequestRouter(Targets targets) : targets_(std::move(targets)) {
    using P = ProtocolHandler;
    // A row marked ends stops the event once a handler has taken it; every other row skips it on,
    // so later subscribers still see it.
    constexpr Then ends = Then::EndsHere;
    // event                                      addressed by           then   message or handler method
    row<EVT_PERFORM_USE_DEVICE, By::Connection>(&P::useDevice);
    row<EVT_PERFORM_STOP_USING_DEVICE, By::Connection>(&P::stopUsingDevice);
    row<EVT_PERFORM_RENAME_SERVER, By::Serial>(rename);
    row<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT, By::HostnamePort>(renameByHostnamePort);
    row<EVT_SET_DEVICE_NICKNAME, By::Connection>(nickname);
    row<EVT_SET_SERVER_CUSTOM_EVENT_HANDLER, By::Connection>(serverHook);
    row<EVT_PORT_POWER_CONTROL, By::Connection>(portPower);
    row<EVT_SERVER_ADMIN_REQUEST, By::Connection>(serverAdmin);
    row<EVT_REMOTE_EXEC_REQUEST, By::Connection>(remoteExec);
    row<EVT_SET_ADMIN_PASSWORD, By::Connection>(adminPassword);
    row<EVT_IGNORE_DEVICE, By::Connection>(&P::ignoreDevice);
    row<EVT_ADD_REVERSE_CLIENT, By::Serial>(addReverse);
    row<EVT_REMOVE_REVERSE_CLIENT, By::Serial>(removeReverse);
    row<EVT_UNIGNORE_DEVICE_REQUEST, By::Connection, ends>(unignore);
    // Only the first handler whose serial matches gets the list request, even when several
    // connections report that serial.
    row<EVT_LIST_REVERSE_CLIENTS, By::FirstSerial, ends>(listReverse);
    row<EVT_LIST_IGNORED_DEVICES, By::Connection, ends>(listIgnored);
    row<EVT_GET_TIME_IN_USE, By::Connection, ends>(timeInUse);
    row<EVT_SET_DEVICE_PASSWORD, By::Connection, ends>(&P::setDevicePassword);
    row<EVT_TOGGLE_NEXLUME, By::Serial>(toggleNexlume);
    row<EVT_CLAIM_PORT, By::Connection>(claim);
    row<EVT_RELEASE_PORT, By::Connection>(release);
}

// A builder row: the built message goes to the handler's postMsg, which takes ownership of it.
template <int Id, RequestRouter::By Address, RequestRouter::Then After>
void RequestRouter::row(Build<Id> build) {
    bindRow<Id, Address, After>(
        [build](ProtocolHandler* handler, const Request<Id>& request) { handler->postMsg(build(request)); });
}

// A method row: the ProtocolHandler member gets the request record itself and sends whatever it
// needs.
template <int Id, RequestRouter::By Address, RequestRouter::Then After>
void RequestRouter::row(Method<Id> method) {
    bindRow<Id, Address, After>(
        [method](ProtocolHandler* handler, const Request<Id>& request) { (handler->*method)(request); });
}

template <int Id, RequestRouter::By Address, RequestRouter::Then After>
void RequestRouter::bindRow(std::function<void(ProtocolHandler*, const Request<Id>&)> act) {
    // Compile-time check that every row can find a connection: either the event carries a record,
    // or its number is the connection id.
    static_assert(Bus::carriesRecord<Id>() || std::is_same<Bus::PayloadOf<Id>, NumberPayload>::value,
                  "a request carries its record, or the connection's id as the event's number");
    rows_[Id] = [this, act = std::move(act)](wxThreadEvent& event) {
        // If no request can be had, no handler is looked up, so the handler list stays empty and
        // the event is skipped on.
        std::optional<Request<Id>> request;
        if constexpr (Bus::carriesRecord<Id>())
            request = Bus::payloadOf<Id>(event);
        else
            request.emplace();
        const std::vector<ProtocolHandler*> handlers =
            request ? takers<Id, Address>(event, *request) : std::vector<ProtocolHandler*>{};
        // The skip is decided before acting. An unclaimed event always goes on, and a GoesOn row
        // lets it go on even after a handler took it. For example, a list-ignored request for an
        // unknown id is skipped, but one that a handler took is not.
        if (handlers.empty() || After == Then::GoesOn) event.Skip();
        for (ProtocolHandler* handler : handlers) act(handler, *request);
    };
    // Every row subscribes the same routed() entry point; the per-id closure stored in rows_ does
    // the work.
    subscriptions_.add<Id>(this, &RequestRouter::routed);
}

template <int Id, RequestRouter::By Address>
std::vector<ProtocolHandler*> RequestRouter::takers(const wxThreadEvent& event, const Request<Id>& request) const {
    std::vector<ProtocolHandler*> found;
    if constexpr (Address == By::Connection) {
        // The event's number is the default id; a request that carries a record overrides it with
        // the record's own connectionId.
        int64_t connectionId = event.GetInt();
        if constexpr (Bus::carriesRecord<Id>()) connectionId = int64_t(request.connectionId);
        if (ProtocolHandler* handler = withId(connectionId)) found.push_back(handler);
    } else if constexpr (Address == By::Serial) {
        for (ProtocolHandler* handler : targets_())
            if (handler->servesSerial(request.serverSerial)) found.push_back(handler);
    } else if constexpr (Address == By::FirstSerial) {
        for (ProtocolHandler* handler : targets_()) {
            if (handler->servesSerial(request.string)) {
                found.push_back(handler);
                break;
            }
        }
    } else if constexpr (Address == By::HostnamePort) {
        // A port outside 0..65535 matches no handler, so the int conversion below only ever sees a
        // valid port.
        if (request.port < 0 || request.port > 65535) return found;
        for (ProtocolHandler* handler : targets_())
            if (handler->servesHostnamePort(request.hostname, int(request.port))) found.push_back(handler);
    }
    return found;
}

void RequestRouter::routed(wxThreadEvent& event) {
    const auto row = rows_.find(event.GetId());
    // Events with no row are passed on untouched.
    if (row == rows_.end()) {
        event.Skip();
        return;
    }
    row->second(event);
}

ProtocolHandler* RequestRouter::withId(int64_t connectionId) const {
    // Linear search over the current targets, where the first handler with that id wins. Ids are
    // compared as int64, so a negative or oversized number never matches.
    for (ProtocolHandler* handler : targets_())
        if (int64_t(handler->connectionId()) == connectionId) return handler;
    return nullptr;
}
