/*
 * Dispatches each message from the server by its type byte through a table of member handlers
 * filled in the constructor. Each answer ends in one of three ways: it is passed to the client
 * driver, posted to the main thread as a bus record, or dropped. LinkPolice is shared by every
 * handler: it says which device addresses are bound through this connection and whether a log or
 * box may be shown, and it is charged with the size of each message that goes through drop().
 * ClientRequests holds the pending use and password requests that bind and password answers must
 * match, and ProtocolPeer supplies the connection's id and identity.
 */
#include "link/ServerMessageHandlers.h"

#include "foundation/BindAckEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/PeerLog.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/StateBits.h"
#include "foundation/Translations.h"
#include "foundation/UnbindAckEvent.h"
#include "link/ClientRequests.h"
#include "link/DeviceInfoRecord.h"
#include "link/DriverSinkSlot.h"
#include "link/IsoTransferExpansion.h"
#include "link/ProtocolPeer.h"
#include "link/ServerConfigRecord.h"
#include "link/ServerMessageDecoder.h"
#include "link/UasDescriptorRewrite.h"

namespace {
// Short local names for the two box styles the handlers use.
constexpr int64_t styleError = MessageBoxStyle::error;
constexpr int64_t styleInformation = MessageBoxStyle::information;
}  // namespace

ServerMessageHandlers::ServerMessageHandlers(ProtocolPeer* peer, DriverSinkSlot* driverSlot, LinkPolice& police,
                                             ClientRequests& requests)
    : peer_(peer), driverSlot_(driverSlot), police_(police), requests_(requests) {
    using S = ServerMessageHandlers;
    // Each listed type maps to one member handler; handle() indexes this table with the message's
    // type byte.
    handlers_[MSG_DEVICE_UNBIND_ACK] = &S::handleDeviceUnbindAck;
    handlers_[MSG_CTRL_TRANSFER_ACK] = &S::handleCtrlTransferAck;
    handlers_[MSG_DEVICE_INFO] = &S::handleDeviceInfoMsg;
    // These driver replies need no decoding: each one goes to the driver when its device is bound
    // here.
    for (uint8_t type : {MSG_DRIVER_REPLY_19, MSG_DRIVER_REPLY_21, MSG_RESET_PORT_ACK, MSG_CLEAR_HALT_ACK,
                         MSG_RESET_EP_ACK, MSG_ABORT_EP_ACK, MSG_DRIVER_REPLY_32, MSG_DRIVER_REPLY_34,
                         MSG_ISO_TRANSFER_ACK, MSG_DRIVER_REPLY_60, MSG_DRIVER_REPLY_71, MSG_DRIVER_REPLY_73})
        handlers_[type] = &S::handleForwardToClientDriver;
    handlers_[MSG_SERVER_MESSAGE] = &S::handleServerMsgReceived;
    handlers_[MSG_DEVICE_BIND_ACK] = &S::handleDeviceBindAck;
    handlers_[MSG_SERVER_CONFIG_CHANGE] = &S::handleServerConfigChange;
    handlers_[MSG_CLIENT_MESSAGE] = &S::handleClientMsgReceived;
    handlers_[MSG_PORT_POWER_ACK] = &S::handlePowerPortAck;
    handlers_[MSG_SERVER_ADMIN_REQUEST_ACK] = &S::handleServerAdminRequestAck;
    handlers_[MSG_REMOTE_EXEC_RESPONSE] = &S::handleRemoteExecResponse;
    handlers_[MSG_LIST_REVERSE_CLIENTS_ACK] = &S::handleListReverseClientsAck;
    handlers_[MSG_SET_DEVICE_PASSWORD_ACK] = &S::handleSetDevicePasswordAck;
    handlers_[MSG_ISO_TRANSFER_V2_ACK] = &S::handleIsoV2Ack;
    handlers_[MSG_LIST_IGNORED_DEVICES_ACK] = &S::handleListIgnoredDevicesAck;
    handlers_[MSG_GET_TIME_IN_USE_ACK] = &S::handleGetTimeInUseAck;
    // A type is marked in deviceAnswer_ only when its handler is one of the three that end in
    // answerToDriver.
    for (size_t type = 0; type < handlers_.size(); ++type) {
        const Handler handler = handlers_[type];
        deviceAnswer_[type] = handler == &S::handleForwardToClientDriver || handler == &S::handleCtrlTransferAck ||
                              handler == &S::handleIsoV2Ack;
    }
}

// The id is read from the peer on each call rather than stored here.
uint16_t ServerMessageHandlers::id() const { return peer_->connectionId(); }

// From here the message belongs to the member handler that the table names for its type.
void ServerMessageHandlers::handle(MessagePtr message) { (this->*handlers_[message->type])(std::move(message)); }

// Logs only while police_ allows showing; the caller drops the message itself.
void ServerMessageHandlers::logNotBound(uint8_t type, uint32_t address) {
    if (police_.mayShow())
        PeerLog::error("(ProtocolHandler) connection %u: %s for device %u dropped: the device is not bound through this "
                   "connection",
                   unsigned(id()), Message::typeName(type), unsigned(address));
}

// With no slot, or when use() yields no driver, the message is released at the end of this
// function without being charged to the police.
void ServerMessageHandlers::toDriver(MessagePtr message) {
    if (!driverSlot_) return;
    const DriverSinkSlot::Use driver = driverSlot_->use();
    if (driver) driver->tx(std::move(message), id());
}

// Logs the shortfall, for example a bind answer of 2 data bytes against the 4 needed, then goes
// through drop() so the bytes are still charged.
void ServerMessageHandlers::dropShort(MessagePtr message, uint32_t needed) {
    if (police_.mayShow())
        PeerLog::error("(ProtocolHandler) connection %u: %s with %u data bytes dropped, at least %u needed", unsigned(id()),
                   Message::typeName(message->type), unsigned(message->dataLen), unsigned(needed));
    drop(std::move(message));
}

void ServerMessageHandlers::drop(MessagePtr message) {
    // The size is taken before the reset because Message::totalSize reads the message, which is
    // freed right after.
    police_.charge(Message::totalSize(message));
    message.reset();
}

// ---- the handlers ----------------------------------------------------------------------------------------

void ServerMessageHandlers::handleForwardToClientDriver(MessagePtr message) { answerToDriver(std::move(message)); }

void ServerMessageHandlers::answerToDriver(MessagePtr message) {
    // Bound through this connection: the driver gets the message; otherwise it is logged and
    // charged as a drop.
    if (police_.isBound(message->address)) return toDriver(std::move(message));
    logNotBound(message->type, message->address);
    drop(std::move(message));
}

void ServerMessageHandlers::handleDeviceUnbindAck(MessagePtr message) {
    int32_t result = 0;
    if (!ServerMessageDecoder::readResult(message.get(), &result))
        return dropShort(std::move(message), ServerMessageDecoder::resultLength);
    // A negative result only shows an error box: the address stays bound, the driver gets nothing,
    // and no UnbindAckEvent is posted.
    if (result < 0) {
        if (police_.mayShow())
            toMainThread<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(
                MessageBoxEvent("There was an error unsharing this device", styleError));
        return;
    }
    // The address is saved first because the message moves to the driver on the next line.
    const uint32_t address = message->address;
    toDriver(std::move(message));
    // The order is fixed: the driver gets the answer, then the police forgets the binding, then
    // the main thread hears of it with the result.
    police_.noteUnbound(address);
    toMainThread<EVT_UNBIND_ACK>(UnbindAckEvent(address, id(), result));
}

void ServerMessageHandlers::handleCtrlTransferAck(MessagePtr message) {
    // An answer for an unbound address goes through answerToDriver only so that it is logged and
    // charged like any other.
    if (!police_.isBound(message->address)) {
        answerToDriver(std::move(message));  // dropped
        return;
    }
    // The rewrite applies only to configuration answers for the mass-storage addresses noted by
    // noteMassStorage, and only when the server's identity does not report UAS support.
    if (UasDescriptorRewrite::isConfigurationAnswer(message.get()) && massStorageAddresses_.contains(message->address) &&
        !peer_->identity().uasSupported) {
        // rewrite edits the message in place and returns how many changes it made; one log line is
        // written per change.
        const int changed = UasDescriptorRewrite::rewrite(message.get());
        for (int i = 0; i < changed; ++i)
            if (police_.mayShow())
                wxLogMessage("Skipping UASP for device %u because server doesnt support it", unsigned(message->address));
    }
    answerToDriver(std::move(message));
}

void ServerMessageHandlers::handleDeviceInfoMsg(MessagePtr message) {
    DeviceEvent event;
    if (!ServerMessageDecoder::decodeDeviceInfo(message.get(), peer_->identity(), &event))
        return dropShort(std::move(message), DeviceInfoRecord::fixedLength);
    // Past the device limit the record is not posted, and the message's size is charged to the
    // police.
    if (police_.beyondDeviceLimit(event)) return drop(std::move(message));
    // The size is read before the reset and passed to postRecord with the event.
    const size_t bytes = Message::totalSize(message);
    message.reset();
    // The mass-storage set is updated before the record is posted.
    noteMassStorage(event);
    police_.postRecord(event, bytes);
}

// A shared (or used) disk with one configuration joins the set whose descriptor answers may be rewritten;
// a device that is gone leaves it.
void ServerMessageHandlers::noteMassStorage(const DeviceEvent& device) {
    // Interface class 8 is the USB mass-storage class; a device with other than one configuration
    // never joins, so a later gone record for it changes nothing.
    if (device.numConfigurations != 1 || device.firstInterfaceClass != 8) return;
    // Any state other than gone inserts the address; a repeated record for the same address still
    // leaves one entry.
    if (device.state != DeviceStateBits::gone)
        massStorageAddresses_.insert(device.address);
    else
        massStorageAddresses_.erase(device.address);
}

void ServerMessageHandlers::handleServerMsgReceived(MessagePtr message) {
    wxString key;
    // The key is read up to its first NUL; at least one data byte is required.
    if (!ServerMessageDecoder::readText(message.get(), &key)) return dropShort(std::move(message), ServerMessageDecoder::textLength);
    message.reset();
    const PeerIdentity identity = peer_->identity();
    // The key is translated, then the host and port of the connection's identity, read when the
    // notice arrives, are added to it.
    const wxString text = ServerMessageDecoder::serverNoticeText(Translations::getString(key), identity.host, identity.port);
    // While police_ forbids showing, the notice is discarded without a log.
    if (police_.mayShow()) toMainThread<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(text, styleInformation));
}

void ServerMessageHandlers::handleClientMsgReceived(MessagePtr message) {
    wxString text;
    if (!ServerMessageDecoder::readClientMessageText(message.get(), &text))
        return dropShort(std::move(message), ServerMessageDecoder::clientMessageLength);
    message.reset();
    // A client message uses the single-box event, while server notices use the coalescable one.
    if (police_.mayShow()) toMainThread<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(text, styleInformation));
}

void ServerMessageHandlers::handleIsoV2Ack(MessagePtr message) {
    // An answer for an unbound address goes through answerToDriver only so that it is logged and
    // charged.
    if (!police_.isBound(message->address)) {
        answerToDriver(std::move(message));  // dropped
        return;
    }
    wxString reason;
    // On failure expand gives a reason, and the message is released at the end of this function
    // rather than passed to drop().
    if (!IsoTransferExpansion::expand(message, &reason)) {
        if (police_.mayShow())
            PeerLog::error("(ProtocolHandler) connection %u: isochronous answer dropped: %s", unsigned(id()), reason);
        return;
    }
    answerToDriver(std::move(message));
}

void ServerMessageHandlers::handleDeviceBindAck(MessagePtr message) {
    int32_t bindResult = 0;
    if (!ServerMessageDecoder::readResult(message.get(), &bindResult))
        return dropShort(std::move(message), ServerMessageDecoder::resultLength);
    const uint32_t address = message->address;
    // takeBind must find a pending use request for the address, and it consumes that request even
    // when the server then asks to try again; an unmatched answer is logged and released without a
    // charge.
    if (!requests_.takeBind(address)) {
        if (police_.mayShow())
            PeerLog::error("(ProtocolHandler) connection %u: bind answer for device %u dropped: no use request pending",
                       unsigned(id()), unsigned(address));
        return;
    }
    // A result of -6 asks the client to repeat the request: no BindAckEvent is posted, and the
    // main thread gets a retry request for this address and connection.
    if (bindResult == ServerMessageDecoder::serverTryAgain) {
        message.reset();
        toMainThread<EVT_REQUEST_BIND_TRY_AGAIN>(QualifiedAddressPayload(address, id()));
        return;
    }
    // Every result other than -6 is reported; -3, for example, becomes 4 (not authorized) through
    // mapBindResult's default.
    toMainThread<EVT_BIND_ACK>(BindAckEvent(address, id(), ServerMessageDecoder::mapBindResult(bindResult)));
    // Only a successful bind marks the address bound and hands the answer to the driver; the
    // message of any other result is released when the handler returns.
    if (bindResult == ServerMessageDecoder::serverBound) {
        police_.noteBound(address);
        toDriver(std::move(message));
    }
}

void ServerMessageHandlers::handleServerConfigChange(MessagePtr message) {
    ServerConfigChangedEvent event;
    if (!ServerMessageDecoder::decodeServerConfig(message.get(), id(), &event))
        return dropShort(std::move(message), ServerConfigRecord::fixedLength);
    message.reset();
    // The peer is given the new config first, then the same event goes to the main thread.
    peer_->takeServerConfig(event);
    toMainThread<EVT_SERVER_CONFIG_CHANGE>(event);  // for the windows that show this server
}

void ServerMessageHandlers::handlePowerPortAck(MessagePtr message) {
    int32_t result = 0;
    if (!ServerMessageDecoder::readResult(message.get(), &result))
        return dropShort(std::move(message), ServerMessageDecoder::resultLength);
    message.reset();
    // The power result is only logged; nothing is posted.
    if (police_.mayShow()) wxLogMessage("Change port power returned %d", int(result));
}

void ServerMessageHandlers::handleServerAdminRequestAck(MessagePtr message) {
    if (message->dataLen > StartServerAdminPayload::maxDocumentBytes) {  // a frame decoded here: its size shows now
        // The size is saved before the reset, and the refusal carries it in leftBehindSize.
        const uint32_t announced = message->dataLen;
        message.reset();
        return refuseAdminDocument(announced);
    }
    // The payload is built before the reset, while the data it reads is still valid, and is tagged
    // with the connection id and the server's name.
    const StartServerAdminPayload payload(Message::data(message), int32_t(message->dataLen), id(),
                                          peer_->identity().serverName);
    message.reset();
    toMainThread<EVT_START_SERVER_ADMIN>(payload);
}

void ServerMessageHandlers::refuseAdminDocument(uint32_t announcedSize) {
    // An empty payload with leftBehindSize set tells the main thread that a document of that size
    // was refused.
    StartServerAdminPayload payload(nullptr, 0, id(), peer_->identity().serverName);
    payload.leftBehindSize = announcedSize;
    toMainThread<EVT_START_SERVER_ADMIN>(payload);
}

void ServerMessageHandlers::handleRemoteExecResponse(MessagePtr message) {
    // The response is built from the whole data, whatever its length, before the message is
    // released.
    const RemoteExecResponse payload(Message::data(message), int32_t(message->dataLen));
    message.reset();
    toMainThread<EVT_REMOTE_EXEC_RESPONSE>(payload);
}

void ServerMessageHandlers::handleListReverseClientsAck(MessagePtr message) {
    // Kept as the bytes it came in (up to a megabyte): the command that asked answers with them.
    std::string list;
    if (!ServerMessageDecoder::readTextUtf8(message.get(), &list))
        return dropShort(std::move(message), ServerMessageDecoder::textLength);
    message.reset();
    // The list moves into a shared const string, so the event carries it without a wide copy,
    // tagged with the server's serial rather than the connection id.
    toMainThread<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload(
        peer_->identity().serverSerial, std::make_shared<const std::string>(std::move(list))));
}

void ServerMessageHandlers::handleSetDevicePasswordAck(MessagePtr message) {
    // This answer needs only the address: its data is never read.
    const uint32_t address = message->address;
    message.reset();
    // takePassword consumes the pending request; an answer without one is logged and released
    // without a charge.
    if (!requests_.takePassword(address)) {
        if (police_.mayShow())
            PeerLog::error("(ProtocolHandler) connection %u: password acknowledgement for device %u dropped: no "
                       "password request pending",
                       unsigned(id()), unsigned(address));
        return;
    }
    // A password that was set leads straight to a new use request for the same device on this
    // connection.
    toMainThread<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, id()));
}

void ServerMessageHandlers::handleListIgnoredDevicesAck(MessagePtr message) {
    wxString list;
    if (!ServerMessageDecoder::readText(message.get(), &list)) return dropShort(std::move(message), ServerMessageDecoder::textLength);
    message.reset();
    // The list goes out through police_.postText rather than toMainThread.
    police_.postText<EVT_LIST_IGNORED_DEVICES_ACK>(list, id());
}

void ServerMessageHandlers::handleGetTimeInUseAck(MessagePtr message) {
    int64_t timeInUse = 0;
    if (!ServerMessageDecoder::readTimeInUse(message.get(), &timeInUse))
        return dropShort(std::move(message), ServerMessageDecoder::timeInUseLength);
    // The address is saved before the reset; the event carries the address, the connection id and
    // the 64-bit time.
    const uint32_t address = message->address;
    message.reset();
    toMainThread<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(address, id(), timeInUse));
}
