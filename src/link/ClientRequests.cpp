/*
 * Sends one link's client requests through its ProtocolPeer and records what each leaves pending,
 * so that answers can be matched later. post() notes the owed answer before it sends. Use and
 * password requests first claim room in their bounded pending sets and are dropped with a log line
 * when that fails. A stop-using request goes through the driver sink when there is one.
 */
#include "link/ClientRequests.h"

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/PeerLog.h"
#include "foundation/QualifiedAddressPayload.h"
#include "link/ClientRequestBuilder.h"
#include "link/DriverSinkSlot.h"
#include "link/ProtocolPeer.h"

uint16_t ClientRequests::id() const { return peer_->connectionId(); }

void ClientRequests::post(MessagePtr message) {
    // An empty handle, from a builder that could not allocate, sends nothing and notes no owed
    // answer.
    if (!message) return;
    // Noted before the send, so an answer cannot arrive before its request is on record.
    owedAnswers_.asked(message->type);
    peer_->send(std::move(message));
}

MessagePtr ClientRequests::clientMessage(const uint8_t* targetId, const wxString& text) const {
    const PeerIdentity identity = peer_->identity();
    return ClientRequestBuilder::generateClientMessage(targetId, identity.uuid.data(), text);
}

void ClientRequests::useDevice(const QualifiedAddressPayload& request) {
    // When add() fails, no bind message goes out, so no bind answer is expected for it.
    if (!pendingBinds_.add(request.address)) {
        PeerLog::error("(ProtocolHandler) connection %u: too many use requests pending; device %u not requested",
                   unsigned(id()), unsigned(request.address));
        return;
    }
    post(ClientRequestBuilder::generateBindDeviceMsg(request.address));
}

// The driver sink may have to unmount the device's disk first: it sends the request when that is done,
// through the connection's sender (which stays safe after the link's handler is gone), so the main thread
// never waits for the unmount.
void ClientRequests::stopUsingDevice(const QualifiedAddressPayload& request) {
    const uint32_t address = request.address;
    const std::shared_ptr<LinkSender> link = peer_->sender();
    if (driverSlot_) {
        const DriverSinkSlot::Use driver = driverSlot_->use();
        // The deferred path needs both a driver and a live sender; its callback sends through the
        // sender directly, bypassing post() and its owed-answer note.
        if (driver && link) {
            const uint16_t connection = id();
            driver->beforeStopUsingDevice(address, connection, [link, address, connection] {
                if (!link->send(ClientRequestBuilder::generateUnbindDeviceMsg(address)))
                    PeerLog::error("(ProtocolHandler) connection %u: request dropped, the connection does not send any "
                               "more",
                               unsigned(connection));
            });
            return;
        }
        // Without a sender, the driver is still told through its other call, and the request then
        // goes out through post() below.
        if (driver) driver->handleBeforeStopUsingDevice(address, id());
    }
    post(ClientRequestBuilder::generateUnbindDeviceMsg(address));
}

void ClientRequests::ignoreDevice(const IgnoreDevicePayload& request) {
    const PeerIdentity identity = peer_->identity();
    // Older servers get no request at all; the user sees a message box with the server's version
    // instead.
    if (!ClientRequestBuilder::ignoreSupported(identity.serverMajor, identity.serverMinor, identity.serverRevision)) {
        Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(
            ClientRequestBuilder::ignoreUnsupportedText(identity.serverMajor, identity.serverMinor,
                                                        identity.serverRevision),
            MessageBoxStyle::error));
        return;
    }
    post(ClientRequestBuilder::generateIgnoreDeviceRequestMsg(request.idVendor, request.idProduct,
                                                              request.deviceSerial, request.qualifyBySerial));
}

void ClientRequests::setDevicePassword(const AddressConnIdStringPayload& request) {
    // When insert() fails, the password is not sent, so no acknowledgement is expected for it.
    if (!pendingPasswords_.insert(request.address)) {
        PeerLog::error("(ProtocolHandler) connection %u: too many password requests pending; device %u not sent",
                   unsigned(id()), unsigned(request.address));
        return;
    }
    post(ClientRequestBuilder::generateSetDevicePasswordMsg(request.address, request.string));
}
