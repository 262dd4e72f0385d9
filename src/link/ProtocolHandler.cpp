#include "link/ProtocolHandler.h"

#include <algorithm>

#include "link/DriverSinkSlot.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/BindAckEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/EventBus.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/PeerLog.h"
#include "foundation/ThreadName.h"
#include "foundation/Translations.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/StateBits.h"
#include "foundation/UnbindAckEvent.h"
#include "link/ClientRequestBuilder.h"
#include "platform/BackgroundThread.h"
#include "link/ConnectionPeer.h"
#include "link/DeviceInfoRecord.h"
#include "link/IsoTransferExpansion.h"
#include "link/Transport.h"
#include "link/MessageFields.h"
#include "link/MessageSizeLimits.h"
#include "link/ServerConfigRecord.h"
#include "link/ServerMessageDecoder.h"
#include "link/UasDescriptorRewrite.h"
#include "foundation/MessageBoxStyle.h"

namespace {
constexpr int64_t styleError = MessageBoxStyle::error;
constexpr int64_t styleInformation = MessageBoxStyle::information;
constexpr size_t rxBatchBytes = 256 * 1024;  // what the receive thread takes off the queue in one turn
}  // namespace

// ---- life cycle ---------------------------------------------------------------------------------------------

ProtocolHandler::ProtocolHandler(Connection* connection, DriverSinkSlot* driverSlot)
    : ownedPeer_(new ConnectionPeer(connection)),
      peer_(ownedPeer_.get()),
      driverSlot_(driverSlot),
      police_(peer_, DropBudget::serverLink) {
    start();
}

ProtocolHandler::ProtocolHandler(ProtocolPeer* peer, DriverSinkSlot* driverSlot, const DropBudget::Limits& drops)
    : peer_(peer), driverSlot_(driverSlot), police_(peer_, drops) {
    start();
}

void ProtocolHandler::start() {
    initializeHandlers();
    rxQueue_.setRoomNotice([this] { peer_->handlerHasRoom(); });
    postMsg(ClientRequestBuilder::generateUSBEnumMsg());
    rxThread_ = ThreadName::start(ThreadRole::HandlerReceive, &ProtocolHandler::rxThreadRoutine, this);
}

ProtocolHandler::~ProtocolHandler() {
    stopThread();
    rxQueue_.takeAll();  // what is still queued is freed
    // Then police_, the last member, goes first: what still waits for the main thread goes to the
    // application's queue, ahead of anything posted later (the closed state).
}

void ProtocolHandler::stopThread() {
    police_.stopPosting();
    stop();
    if (rxThread_.joinable()) rxThread_.join();
    police_.sayHeldBack();
}

void ProtocolHandler::handleMsg(MessagePtr message) { handIn(ReceivedItem::of(std::move(message)), true); }

void ProtocolHandler::queueMsg(MessagePtr message) { handIn(ReceivedItem::of(std::move(message)), false); }

void ProtocolHandler::handleItem(ReceivedItem item) { handIn(std::move(item), true); }

void ProtocolHandler::stop() {
    police_.liftPause();
    ReceivedItem unused;
    if (!stopQueued_.exchange(true)) rxQueue_.handIn(ReceivedItem::stop(), 0, RxQueue::Kind::Control, false, &unused);
}

void ProtocolHandler::handIn(ReceivedItem item, bool mayHandleHere) {
    if (item.empty() || droppedAtOnce(item)) return;
    ReceivedItem here;
    const size_t bytes = queuedBytes(item);
    // A link's own thread handles the item itself when the queue is idle; the main thread never does
    // (a handler may wait for the main thread), nor any thread while the link's drops are paused.
    switch (rxQueue_.handIn(std::move(item), bytes, RxQueue::Kind::Data, mayHandleHere && !police_.paused(), &here)) {
        case RxQueue::Result::Queued:
            return;
        case RxQueue::Result::Closed:
        case RxQueue::Result::Refused:  // data is never refused; `item` is freed
            return;
        case RxQueue::Result::ProcessHere:
            handleQueued(std::move(here));
            rxQueue_.endTurn();
            return;
    }
}

ProtocolHandler::Offer ProtocolHandler::offer(ReceivedItem&& item) {
    if (droppedAtOnce(item)) return Offer::Taken;
    const LinkPolice::Admission admission = police_.admit([this] { return rxQueue_.queuedBytes(); });
    if (admission == LinkPolice::Admission::Refused) return Offer::NoRoom;
    const bool paused = admission == LinkPolice::Admission::Paused;
    ReceivedItem here;
    const bool quickHere = item.message && !item.isLeftBehind() && quick(item.message.get()) && !paused;
    const size_t bytes = queuedBytes(item);
    switch (rxQueue_.tryHandIn(std::move(item), bytes, quickHere, &here,
                               std::chrono::milliseconds(0))) {
        case RxQueue::TryResult::Full:
            return Offer::NoRoom;
        case RxQueue::TryResult::Queued:
            return Offer::Taken;
        case RxQueue::TryResult::Closed:
            item.release();
            return Offer::Taken;
        case RxQueue::TryResult::ProcessHere:
            break;
    }
    dispatch(std::move(here.message));
    rxQueue_.endTurn();
    return Offer::Taken;
}

size_t ProtocolHandler::queuedBytes(const ReceivedItem& item) { return std::max(item.bytes(), leastQueuedBytes); }

bool ProtocolHandler::quick(const MSG_HEADER* message) const {
    return quick_[message->type] && Message::totalSize(message) <= quickBytes;
}

bool ProtocolHandler::waitForShutdown(std::chrono::milliseconds timeout) {
    {
        std::unique_lock<std::mutex> lock(rxMutex_);
        if (!rxEnded_.wait_for(lock, timeout, [this] { return rxDone_; })) return false;
    }
    if (rxThread_.joinable()) rxThread_.join();
    police_.sayHeldBack();
    return true;
}

void ProtocolHandler::postMsg(MessagePtr message) {
    if (!message) return;
    owedAnswers_.asked(message->type);
    peer_->send(std::move(message));
}

MessagePtr ProtocolHandler::generateClientMessage(const uint8_t* targetId, const wxString& text) const {
    const PeerIdentity identity = peer_->identity();
    return ClientRequestBuilder::generateClientMessage(targetId, identity.uuid.data(), text);
}

// ---- receive thread -----------------------------------------------------------------------------------------

void ProtocolHandler::initializeHandlers() {
    handlers_.fill(nullptr);
    handlers_[MSG_DEVICE_UNBIND_ACK] = &ProtocolHandler::handleDeviceUnbindAck;
    handlers_[MSG_CTRL_TRANSFER_ACK] = &ProtocolHandler::handleCtrlTransferAck;
    handlers_[MSG_DEVICE_INFO] = &ProtocolHandler::handleDeviceInfoMsg;
    for (uint8_t type : {MSG_DRIVER_REPLY_19, MSG_DRIVER_REPLY_21, MSG_RESET_PORT_ACK, MSG_CLEAR_HALT_ACK,
                         MSG_RESET_EP_ACK, MSG_ABORT_EP_ACK, MSG_DRIVER_REPLY_32, MSG_DRIVER_REPLY_34,
                         MSG_ISO_TRANSFER_ACK, MSG_DRIVER_REPLY_60, MSG_DRIVER_REPLY_71, MSG_DRIVER_REPLY_73})
        handlers_[type] = &ProtocolHandler::handleForwardToClientDriver;
    handlers_[MSG_SERVER_MESSAGE] = &ProtocolHandler::handleServerMsgReceived;
    handlers_[MSG_DEVICE_BIND_ACK] = &ProtocolHandler::handleDeviceBindAck;
    handlers_[MSG_SERVER_CONFIG_CHANGE] = &ProtocolHandler::handleServerConfigChange;
    handlers_[MSG_CLIENT_MESSAGE] = &ProtocolHandler::handleClientMsgReceived;
    handlers_[MSG_PORT_POWER_ACK] = &ProtocolHandler::handlePowerPortAck;
    handlers_[MSG_SERVER_ADMIN_REQUEST_ACK] = &ProtocolHandler::handleServerAdminRequestAck;
    handlers_[MSG_REMOTE_EXEC_RESPONSE] = &ProtocolHandler::handleRemoteExecResponse;
    handlers_[MSG_LIST_REVERSE_CLIENTS_ACK] = &ProtocolHandler::handleListReverseClientsAck;
    handlers_[MSG_SET_DEVICE_PASSWORD_ACK] = &ProtocolHandler::handleSetDevicePasswordAck;
    handlers_[MSG_ISO_TRANSFER_V2_ACK] = &ProtocolHandler::handleIsoV2Ack;
    handlers_[MSG_LIST_IGNORED_DEVICES_ACK] = &ProtocolHandler::handleListIgnoredDevicesAck;
    handlers_[MSG_GET_TIME_IN_USE_ACK] = &ProtocolHandler::handleGetTimeInUseAck;
    // The USB answers: each handler only rewrites the message in place (bounded by its size) and hands it to
    // the driver sink, which never waits; every other handler may post to the main thread, which may wait.
    quick_.fill(false);
    for (size_t type = 0; type < handlers_.size(); ++type)
        quick_[type] = isDeviceAnswer(handlers_[type]);
}

void ProtocolHandler::rxThreadRoutine() {
    // The link's bulk work yields to the data path (the loop, the driver, the servers) when the processors are
    // busy: a server that floods decoding or records slows its own link, not the others'.
    BackgroundThread::lowerCurrent();
    std::vector<ReceivedItem> batch;
    bool stop = false;
    while (!stop && rxQueue_.takeTurn(&batch, rxBatchBytes)) {
        for (ReceivedItem& item : batch) {
            if (item.isStop()) stop = true;
            if (stop) {
                item.release();
                continue;
            }
            police_.waitOutDrops();
            handleQueued(std::move(item));
        }
        batch.clear();
        if (stop) rxQueue_.close();  // nothing is dispatched after the stop
        rxQueue_.endTurn();
        police_.payRoomOwed();
    }
    std::lock_guard<std::mutex> lock(rxMutex_);
    rxDone_ = true;
    rxEnded_.notify_all();
}

void ProtocolHandler::handleQueued(ReceivedItem item) {
    if (streamBroken_) return;  // `item` is freed
    if (item.isLeftBehind()) return handleLeftBehind(std::move(item));
    MessagePtr message = item.encoded ? decodeQueued(std::move(item.encoded)) : std::move(item.message);
    if (!message) return;
    // The keep-alive messages are the connection's at all times, also when they came in a frame decoded here.
    if (message->type == MSG_SERVER_PING_ACK || message->type == MSG_CLIENT_PING)
        return peer_->takeKeepAlive(std::move(message));
    dispatch(std::move(message));
}

void ProtocolHandler::handleLeftBehind(ReceivedItem item) {
    const uint8_t type = item.message->type;
    const uint32_t announced = item.announced;
    item.release();
    ++received_[type];
    // An administration document over its limit is refused to the dialog; one within it was left behind as
    // nobody asked for it, and is dropped as any other.
    if (type == MSG_SERVER_ADMIN_REQUEST_ACK && announced > MessageSizeLimits::adminChannel)
        return refuseServerAdminDocument(announced);
    if (mayShow() && type == MSG_SERVER_ADMIN_REQUEST_ACK) {
        // Nobody asked for it (Configure in the server's properties asks): a server may not make the client
        // take in a large document unasked.
        const PeerIdentity server = peer_->identity();
        PeerLog::error("(ProtocolHandler) connection %u: the server %s (%s:%d) sent an administration document "
                       "that nobody asked for, %u bytes: it was left unread and the link is kept (%s of %u data "
                       "bytes left unread: more than such a message carries unasked)",
                       unsigned(id()), server.serverName.empty() ? server.serverSerial : server.serverName,
                       server.host, server.port, unsigned(announced), Message::typeName(type), unsigned(announced));
    } else if (mayShow()) {
        PeerLog::error("(ProtocolHandler) connection %u: %s of %u data bytes left unread: more than such a message "
                       "carries",
                       unsigned(id()), Message::typeName(type), unsigned(announced));
    }
    police_.charge(Message::headerSize + size_t(announced));
}

MessagePtr ProtocolHandler::decodeQueued(EncodedFramePtr frame) {
    // A type nobody handles is logged and dropped without decoding the rest: a server cannot make this
    // thread fill megabytes for nothing.
    // So is a USB answer for a device not bound through this link, which would be dropped once decoded.
    MSG_HEADER header;
    if (frame->peekHeader(&header)) {
        const bool noHandler = unhandled(header.type);
        const bool unbound = quick_[header.type] && !police_.isBound(header.address);
        if (noHandler || unbound) {
            ++received_[header.type];
            noHandler ? logUnhandled(header.type) : logNotBound(header.type, header.address);
            police_.charge(frame->decodedBytes());
            return nullptr;
        }
    }
    FrameStatus status = FrameStatus::Corrupt;
    int lz4Result = 0;
    MessagePtr message = frame->decode(&status, &lz4Result);
    if (!message) {
        // The stream is corrupt from here on: as when the link's reader finds it so, the link ends.
        Transport::logDecodeFailure(frame->prefix(), status, lz4Result);
        streamBroken_ = true;
        peer_->requestClose();
    }
    return message;
}

void ProtocolHandler::dispatch(MessagePtr message) {
    if (!message) return;
    ++received_[message->type];
    const MessageHandler handler = handlers_[message->type];
    if (handler) {
        (this->*handler)(std::move(message));
    } else {
        logUnhandled(message->type);
        drop(std::move(message));
    }
}

bool ProtocolHandler::unhandled(uint8_t type) const {
    return !handlers_[type] && type != MSG_SERVER_PING_ACK && type != MSG_CLIENT_PING;
}

bool ProtocolHandler::droppedAtOnce(ReceivedItem& item) {
    if (!item.message || !unhandled(item.message->type) || police_.paused()) return false;
    dispatch(std::move(item.message));
    return true;
}

void ProtocolHandler::logUnhandled(uint8_t type) {
    if (mayShow()) PeerLog::error("(QProtocolHandler) no handler function for msg %d", int(type));
}

bool ProtocolHandler::isDeviceAnswer(MessageHandler handler) {
    return handler == &ProtocolHandler::handleForwardToClientDriver || handler == &ProtocolHandler::handleCtrlTransferAck ||
           handler == &ProtocolHandler::handleIsoV2Ack;
}

void ProtocolHandler::logNotBound(uint8_t type, uint32_t address) {
    if (mayShow())
        PeerLog::error("(ProtocolHandler) connection %u: %s for device %u dropped: the device is not bound through this "
                   "connection",
                   unsigned(id()), Message::typeName(type), unsigned(address));
}

void ProtocolHandler::toDriver(MessagePtr message) {
    if (!driverSlot_) return;
    const DriverSinkSlot::Use driver = driverSlot_->use();
    if (driver) driver->tx(std::move(message), id());
}

void ProtocolHandler::dropShort(MessagePtr message, uint32_t needed) {
    if (mayShow())
        PeerLog::error("(ProtocolHandler) connection %u: %s with %u data bytes dropped, at least %u needed", unsigned(id()),
                   Message::typeName(message->type), unsigned(message->dataLen), unsigned(needed));
    drop(std::move(message));
}

void ProtocolHandler::drop(MessagePtr message) {
    police_.charge(Message::totalSize(message));
    message.reset();
}

// ---- server messages ----------------------------------------------------------------------------------------

void ProtocolHandler::handleForwardToClientDriver(MessagePtr message) { answerToDriver(std::move(message)); }

bool ProtocolHandler::answerToDriver(MessagePtr message) {
    if (police_.isBound(message->address)) {
        toDriver(std::move(message));
        return true;
    }
    logNotBound(message->type, message->address);
    drop(std::move(message));
    return false;
}

void ProtocolHandler::handleDeviceUnbindAck(MessagePtr message) {
    int32_t result = 0;
    if (!ServerMessageDecoder::readResult(message.get(), &result))
        return dropShort(std::move(message), ServerMessageDecoder::resultLength);
    if (result < 0) {
        if (mayShow())
            toMainThread<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(
                MessageBoxEvent("There was an error unsharing this device", styleError));
        return;
    }
    const uint32_t address = message->address;
    toDriver(std::move(message));
    police_.noteUnbound(address);
    toMainThread<EVT_UNBIND_ACK>(UnbindAckEvent(address, id(), result));
}

void ProtocolHandler::handleCtrlTransferAck(MessagePtr message) {
    if (!police_.isBound(message->address)) {
        answerToDriver(std::move(message));  // dropped
        return;
    }
    if (UasDescriptorRewrite::isConfigurationAnswer(message.get()) && massStorageAddresses_.contains(message->address) &&
        !peer_->identity().uasSupported) {
        const int changed = UasDescriptorRewrite::rewrite(message.get());
        for (int i = 0; i < changed; ++i)
            if (mayShow())
                wxLogMessage("Skipping UASP for device %u because server doesnt support it", unsigned(message->address));
    }
    answerToDriver(std::move(message));
}

void ProtocolHandler::handleDeviceInfoMsg(MessagePtr message) {
    DeviceEvent event;
    if (!ServerMessageDecoder::decodeDeviceInfo(message.get(), peer_->identity(), &event))
        return dropShort(std::move(message), DeviceInfoRecord::fixedLength);
    if (police_.beyondDeviceLimit(event)) return drop(std::move(message));
    const size_t bytes = Message::totalSize(message);
    message.reset();
    noteMassStorage(event);
    police_.postRecord(event, bytes);
}

// A shared (or used) disk with one configuration joins the set whose descriptor answers may be rewritten;
// a device that is gone leaves it.
void ProtocolHandler::noteMassStorage(const DeviceEvent& device) {
    if (device.numConfigurations != 1 || device.firstInterfaceClass != 8) return;
    if (device.state != DeviceStateBits::gone)
        massStorageAddresses_.insert(device.address);
    else
        massStorageAddresses_.erase(device.address);
}

void ProtocolHandler::handleServerMsgReceived(MessagePtr message) {
    wxString key;
    if (!ServerMessageDecoder::readText(message.get(), &key)) return dropShort(std::move(message), ServerMessageDecoder::textLength);
    message.reset();
    const PeerIdentity identity = peer_->identity();
    const wxString text = ServerMessageDecoder::serverNoticeText(Translations::getString(key), identity.host, identity.port);
    if (mayShow()) toMainThread<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(text, styleInformation));
}

void ProtocolHandler::handleClientMsgReceived(MessagePtr message) {
    wxString text;
    if (!ServerMessageDecoder::readClientMessageText(message.get(), &text))
        return dropShort(std::move(message), ServerMessageDecoder::clientMessageLength);
    message.reset();
    if (mayShow()) toMainThread<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(text, styleInformation));
}

void ProtocolHandler::handleIsoV2Ack(MessagePtr message) {
    if (!police_.isBound(message->address)) {
        answerToDriver(std::move(message));  // dropped
        return;
    }
    wxString reason;
    if (!IsoTransferExpansion::expand(message, &reason)) {
        if (mayShow())
            PeerLog::error("(ProtocolHandler) connection %u: isochronous answer dropped: %s", unsigned(id()), reason);
        return;
    }
    answerToDriver(std::move(message));
}

void ProtocolHandler::handleDeviceBindAck(MessagePtr message) {
    int32_t bindResult = 0;
    if (!ServerMessageDecoder::readResult(message.get(), &bindResult))
        return dropShort(std::move(message), ServerMessageDecoder::resultLength);
    const uint32_t address = message->address;
    if (!pendingBinds_.take(address)) {
        if (mayShow())
            PeerLog::error("(ProtocolHandler) connection %u: bind answer for device %u dropped: no use request pending",
                       unsigned(id()), unsigned(address));
        return;
    }
    if (bindResult == ServerMessageDecoder::serverTryAgain) {
        message.reset();
        toMainThread<EVT_REQUEST_BIND_TRY_AGAIN>(QualifiedAddressPayload(address, id()));
        return;
    }
    toMainThread<EVT_BIND_ACK>(BindAckEvent(address, id(), ServerMessageDecoder::mapBindResult(bindResult)));
    if (bindResult == ServerMessageDecoder::serverBound) {
        police_.noteBound(address);
        toDriver(std::move(message));
    }
}

void ProtocolHandler::handleServerConfigChange(MessagePtr message) {
    ServerConfigChangedEvent event;
    if (!ServerMessageDecoder::decodeServerConfig(message.get(), id(), &event))
        return dropShort(std::move(message), ServerConfigRecord::fixedLength);
    message.reset();
    peer_->takeServerConfig(event);
    toMainThread<EVT_SERVER_CONFIG_CHANGE>(event);  // for the windows that show this server
}

void ProtocolHandler::handlePowerPortAck(MessagePtr message) {
    int32_t result = 0;
    if (!ServerMessageDecoder::readResult(message.get(), &result))
        return dropShort(std::move(message), ServerMessageDecoder::resultLength);
    message.reset();
    if (mayShow()) wxLogMessage("Change port power returned %d", int(result));
}

void ProtocolHandler::handleServerAdminRequestAck(MessagePtr message) {
    if (message->dataLen > StartServerAdminPayload::maxDocumentBytes) {  // a frame decoded here: its size shows now
        const uint32_t announced = message->dataLen;
        message.reset();
        return refuseServerAdminDocument(announced);
    }
    const StartServerAdminPayload payload(Message::data(message), int32_t(message->dataLen), id(),
                                          peer_->identity().serverName);
    message.reset();
    toMainThread<EVT_START_SERVER_ADMIN>(payload);
}

void ProtocolHandler::refuseServerAdminDocument(uint32_t announcedSize) {
    StartServerAdminPayload payload(nullptr, 0, id(), peer_->identity().serverName);
    payload.leftBehindSize = announcedSize;
    toMainThread<EVT_START_SERVER_ADMIN>(payload);
}

void ProtocolHandler::handleRemoteExecResponse(MessagePtr message) {
    const RemoteExecResponse payload(Message::data(message), int32_t(message->dataLen));
    message.reset();
    toMainThread<EVT_REMOTE_EXEC_RESPONSE>(payload);
}

void ProtocolHandler::handleListReverseClientsAck(MessagePtr message) {
    wxString list;
    if (!ServerMessageDecoder::readText(message.get(), &list)) return dropShort(std::move(message), ServerMessageDecoder::textLength);
    message.reset();
    toMainThread<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload(peer_->identity().serverSerial, list));
}

void ProtocolHandler::handleSetDevicePasswordAck(MessagePtr message) {
    const uint32_t address = message->address;
    message.reset();
    if (!pendingPasswords_.take(address)) {
        if (mayShow())
            PeerLog::error("(ProtocolHandler) connection %u: password acknowledgement for device %u dropped: no "
                       "password request pending",
                       unsigned(id()), unsigned(address));
        return;
    }
    toMainThread<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, id()));
}

void ProtocolHandler::handleListIgnoredDevicesAck(MessagePtr message) {
    wxString list;
    if (!ServerMessageDecoder::readText(message.get(), &list)) return dropShort(std::move(message), ServerMessageDecoder::textLength);
    message.reset();
    police_.postText<EVT_LIST_IGNORED_DEVICES_ACK>(list, id());
}

void ProtocolHandler::handleGetTimeInUseAck(MessagePtr message) {
    int64_t timeInUse = 0;
    if (!ServerMessageDecoder::readTimeInUse(message.get(), &timeInUse))
        return dropShort(std::move(message), ServerMessageDecoder::timeInUseLength);
    const uint32_t address = message->address;
    message.reset();
    toMainThread<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(address, id(), timeInUse));
}

// ---- client requests (main thread, from the request router) ---------------------------------------------

void ProtocolHandler::useDevice(const QualifiedAddressPayload& request) {
    if (!pendingBinds_.add(request.address)) {
        PeerLog::error("(ProtocolHandler) connection %u: too many use requests pending; device %u not requested",
                   unsigned(id()), unsigned(request.address));
        return;
    }
    postMsg(ClientRequestBuilder::generateBindDeviceMsg(request.address));
}

// The driver sink may have to unmount the device's disk first: it sends the request when that is done,
// through the connection's sender (which stays safe after this handler is gone), so the main thread never
// waits for the unmount.
void ProtocolHandler::stopUsingDevice(const QualifiedAddressPayload& request) {
    const uint32_t address = request.address;
    const std::shared_ptr<LinkSender> link = peer_->sender();
    if (driverSlot_) {
        const DriverSinkSlot::Use driver = driverSlot_->use();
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
        if (driver) driver->handleBeforeStopUsingDevice(address, id());
    }
    postMsg(ClientRequestBuilder::generateUnbindDeviceMsg(address));
}

void ProtocolHandler::ignoreDevice(const IgnoreDevicePayload& request) {
    const PeerIdentity identity = peer_->identity();
    if (!ClientRequestBuilder::ignoreSupported(identity.serverMajor, identity.serverMinor, identity.serverRevision)) {
        Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(
            ClientRequestBuilder::ignoreUnsupportedText(identity.serverMajor, identity.serverMinor,
                                                        identity.serverRevision),
            styleError));
        return;
    }
    postMsg(ClientRequestBuilder::generateIgnoreDeviceRequestMsg(request.idVendor, request.idProduct,
                                                                 request.deviceSerial, request.qualifyBySerial));
}

void ProtocolHandler::setDevicePassword(const AddressConnIdStringPayload& request) {
    if (!pendingPasswords_.insert(request.address)) {
        PeerLog::error("(ProtocolHandler) connection %u: too many password requests pending; device %u not sent",
                   unsigned(id()), unsigned(request.address));
        return;
    }
    postMsg(ClientRequestBuilder::generateSetDevicePasswordMsg(request.address, request.string));
}

