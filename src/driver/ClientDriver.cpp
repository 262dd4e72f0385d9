/*
 * Sits between the local driver and the server links. Messages from the driver are dispatched by
 * type through msgHandlers, and most go on to the server through linkHolds, some of them retyped
 * for older server versions. Messages bound for the driver enter through handTx into TxQueue's
 * control, data and bulk kinds. From there a traffic thread holding the turn transmits them, or
 * the driver side takes them through driverTxBlockingTake. attachedDevices keys hold the
 * connection id in their upper 32 bits and the server address in the lower 32, and a connection's
 * close detaches its devices and queues a removal marker.
 */
#include "driver/ClientDriver.h"

#include <cstring>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ComPortAddedPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/StateBits.h"
#include "link/MessageBuilder.h"
#include "link/MessageFields.h"
#include "platform/BackgroundThread.h"

namespace {

// This status goes into a locally built endpoint ack when the server link did not take the
// request.
constexpr int32_t noSuchDeviceStatus = -19;
// The endpoint ack's data is just that 32-bit status.
constexpr uint32_t endpointAckDataLen = 4;

constexpr uint32_t versionNumber(uint8_t major, uint8_t minor, uint8_t revision) {
    return LinkSender::versionNumber(major, minor, revision);
}

// Messages that keep the bridge's bookkeeping right; they are never dropped for a full queue.
bool isControlMessage(const MSG_HEADER* message, uint16_t connectionId) {
    // Everything on the hub connection counts as control, whatever its type.
    if (connectionId == QualifiedMsg::hubConnectionId) return true;
    switch (message->type) {
        case MSG_DEVICE_BIND_ACK:
        case MSG_DEVICE_UNBIND_ACK:
        case MSG_REMOVE_CONNECTION:
            return true;
        default:
            return false;
    }
}

}  // namespace

ClientDriver::ClientDriver(Application* application, bool quiet, DriverServerLink* serverLink)
    : quiet(quiet), application(application), serverLink(serverLink) {
    // Without an application the option stays off.
    optimizeIso = application && application->configReadBool("/General/OptimizeIso", false);
    if (optimizeIso) wxLogMessage("Optimizing Isochronous transmission set to ON");
    msgHandlers[MSG_HUB_LOGIN_ACK] = &ClientDriver::handleHubLoginAck;
    msgHandlers[MSG_HUB_LOGOUT_ACK] = &ClientDriver::handleHubLogoutAck;
    // These request types go to the server unchanged.
    for (uint8_t type : {MSG_CTRL_TRANSFER, MSG_DRIVER_REQUEST_18, MSG_DRIVER_REQUEST_20, MSG_RESET_PORT,
                         MSG_CLEAR_HALT, MSG_DRIVER_REQUEST_33, MSG_UNBIND_DEVICE, MSG_DRIVER_REQUEST_59,
                         MSG_DRIVER_REQUEST_70, MSG_DRIVER_REQUEST_72, MSG_DRIVER_REQUEST_74})
        msgHandlers[type] = &ClientDriver::forwardToServer;
    msgHandlers[MSG_RESET_EP] = &ClientDriver::handleResetEPAndAbortEP;
    msgHandlers[MSG_ABORT_EP] = &ClientDriver::handleResetEPAndAbortEP;
    msgHandlers[MSG_ISO_TRANSFER] = &ClientDriver::handleIso;
    msgHandlers[MSG_RESET_EP_CLEAR_HALT] = &ClientDriver::handleResetEPClearHalt;
    msgHandlers[MSG_RESET_PORT_WITH_SELECT] = &ClientDriver::handleResetPortWithSelect;
    msgHandlers[MSG_ADDRESS_ASSIGNED] = &ClientDriver::superHandleAddressAssigned;
    // When there is no bus target, bindEvents returns at once and eventsBound stays false, so no
    // event handler is bound.
    bindEvents();
}

ClientDriver::~ClientDriver() {
    // Events are unbound first, so no handler runs during teardown. Then the link holds are
    // stopped, and the stalled message and the queued records are freed.
    unbindEvents();
    linkHolds.stop();
    releaseStalled();
    txQueue.takeAll();  // what is still queued is freed
}

void ClientDriver::bindEvents() {
    // eventsBound makes a repeated call do nothing.
    if (eventsBound || !Bus::target()) return;
    subscriptions_.add<EVT_CLIENT_DRIVER_SHUTDOWN_REQUEST>(this, &ClientDriver::handleClientDriverShutdownRequestEvent);
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &ClientDriver::handleConnectionStateChange);
    subscriptions_.add<EVT_SET_DRIVER_DEBUG_LEVEL>(this, &ClientDriver::handleSetDriverDebugLevel);
    subscriptions_.add<EVT_SEND_DRIVER_COMMAND>(this, &ClientDriver::handleSendDriverCommand);
    subscriptions_.add<EVT_COM_PORT_ADDED>(this, &ClientDriver::handleComPortAddedEvent);
    eventsBound = true;
}

void ClientDriver::unbindEvents() {
    if (!eventsBound) return;
    subscriptions_.clear();
    eventsBound = false;
}

int ClientDriver::getBindingsCount() {
    std::lock_guard<std::mutex> lock(attachedDevicesMutex);
    return static_cast<int>(attachedDevices.size());
}

uint8_t ClientDriver::getDriverVersion() {
    std::lock_guard<std::mutex> lock(hubLoginMutex);
    return driverVersion;
}

size_t ClientDriver::queuedCount() { return txQueue.queuedCount(); }

void ClientDriver::tx(MessagePtr message, uint16_t connectionId) { handTx(std::move(message), connectionId, true); }

void ClientDriver::queueTx(MessagePtr message, uint16_t connectionId) {
    handTx(std::move(message), connectionId, false);
}

void ClientDriver::handTx(MessagePtr message, uint16_t connectionId, bool trafficThread) {
    // A null message is dropped. Below, every main-thread message and every control type is
    // Control, and only other traffic-thread messages are Data.
    if (!message) return;
    // The main thread never waits for room and never transmits itself; traffic threads may do both.
    const TxQueue::Kind kind = !trafficThread || isControlMessage(message.get(), connectionId) ? TxQueue::Kind::Control
                                                                                               : TxQueue::Kind::Data;
    const size_t bytes = size_t(Message::totalSize(message));
    QualifiedMsg record{std::move(message), connectionId};
    // Data at or above bulkFromBytes goes to the bulk lane. A smaller message for a connection
    // that still has records in that lane is queued behind them, which keeps that connection's
    // order.
    const bool large = kind == TxQueue::Kind::Data && bytes >= bulkFromBytes;
    bool behindBulk = false;
    if (!large) {
        std::lock_guard<std::mutex> lock(bulkLaneMutex);
        behindBulk = inBulkLane.count(connectionId) != 0;
    }
    if (large || behindBulk) return handToBulkLane(std::move(record), bytes, large, kind);
    if (joinRound(std::move(record))) return;
    // A thread of lowered priority never holds the turn: every device's answers would wait for it.
    const bool mayProcessHere = trafficThread && !BackgroundThread::currentLowered() && transmitReady();
    QualifiedMsg here;
    switch (txQueue.handIn(std::move(record), bytes, kind, mayProcessHere, &here)) {
        case TxQueue::Result::Queued:
            return;
        case TxQueue::Result::Closed:   // the bridge has stopped: `record` is freed
        case TxQueue::Result::Refused:  // (its queue has no control bound)
            return;
        case TxQueue::Result::ProcessHere:
            // The caller was given the turn. If startRound does not take the record, it is
            // transmitted here and the turn is given back.
            if (!startRound(std::move(here))) transmitTurn(std::move(here));
            return;
    }
}

void ClientDriver::handToBulkLane(QualifiedMsg record, size_t bytes, bool large, TxQueue::Kind kind) {
    const uint16_t connectionId = record.connectionId;
    record.inBulkLane = true;
    {
        // Counted before the transmit thread can take it.
        std::lock_guard<std::mutex> lock(bulkLaneMutex);
        ++inBulkLane[connectionId];
    }
    QualifiedMsg unused;
    const TxQueue::Result result = large ? txQueue.handIn(std::move(record), bytes, TxQueue::Kind::Bulk, false, &unused)
                                         : txQueue.handInBehindBulk(std::move(record), bytes, kind);
    // The count is undone when the queue refused the record, so the connection is not held behind
    // a bulk lane that holds nothing of its own.
    if (result != TxQueue::Result::Queued) leftBulkLane(connectionId);  // closed: `record` is freed
}

void ClientDriver::leftBulkLane(uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(bulkLaneMutex);
    const auto found = inBulkLane.find(connectionId);
    // Entries are erased when they reach zero, so count() in handTx tells whether anything of the
    // connection is still in the lane.
    if (found != inBulkLane.end() && --found->second == 0) inBulkLane.erase(found);
}

void ClientDriver::transmitTurn(QualifiedMsg record) {
    const bool last = transmit(std::move(record));
    // The queue is closed before the turn is given back.
    if (last) txQueue.close();  // nothing goes to the driver after its hub logout
    txQueue.endTurn();
}

std::optional<QualifiedMsg> ClientDriver::driverTxBlockingTake(std::chrono::milliseconds timeout) {
    std::vector<QualifiedMsg> one;
    // Returns nullopt when nothing came within timeout. Otherwise the turn is given back at once,
    // and a record from the bulk lane is uncounted there.
    if (!txQueue.takeTurnFor(&one, 0, timeout)) return std::nullopt;
    txQueue.endTurn();
    traceToDriver(one.front().msg.get());
    if (one.front().inBulkLane) leftBulkLane(one.front().connectionId);  // taken out of the bridge's hands
    return std::move(one.front());
}

void ClientDriver::traceToDriver(const MSG_HEADER* message) {
    if (application && application->flags.traceMsgs)
        wxLogMessage("u->d:%02d %02d", message->type, static_cast<int>(message->address));
}

void ClientDriver::handleDriverRxMsg(MessagePtr message, uint16_t connectionId) {
    if (!message) return;
    const uint8_t type = message->type;
    // Handlers are looked up in the fixed table by type. Type 255 and any unset entry get no
    // handler, and the message is freed on return after the warning.
    Handler handler = type < 255 ? msgHandlers[type] : nullptr;
    if (!handler) {
        wxLogWarning("ClientDriver no handler function for msg %d", type);
        return;
    }
    if (application && application->flags.traceMsgs)
        wxLogMessage("d->u:%02d %02d", type, static_cast<int>(message->address));
    (this->*handler)(std::move(message), connectionId);
}

void ClientDriver::forwardToServer(MessagePtr message, uint16_t connectionId) {
    sendToServer(std::move(message), connectionId);  // not taken: freed here
}

bool ClientDriver::sendToServer(MessagePtr&& message, uint16_t connectionId) {
    // Connection 0 means no server link. The message is not moved, so it stays with the caller.
    if (connectionId == 0) return false;
    // When receiveNeverWaits is off, linkHolds.send decides. Otherwise offer is tried, and a full
    // hold parks the message in stalledMessage for retryStalled.
    if (!receiveNeverWaits) return linkHolds.send(connectionId, std::move(message));
    switch (linkHolds.offer(connectionId, std::move(message))) {
        case LinkHolds::Offer::Taken:
            return true;
        case LinkHolds::Offer::NoConnection:
            return false;
        case LinkHolds::Offer::Full:
            break;
    }
    // The stalled message is reported as taken, so the caller does not treat it as refused.
    stalledMessage = std::move(message);
    stalledConnection = connectionId;
    return true;
}

bool ClientDriver::retryStalled() {
    // True means nothing is left stalled: none was stalled, or the resend was taken, or it was
    // freed because its connection has gone. False means it stalled again.
    if (!stalledMessage) return true;
    MessagePtr message = std::move(stalledMessage);
    sendToServer(std::move(message), stalledConnection);  // not taken: its connection has gone, freed here
    return stalledMessage == nullptr;
}

void ClientDriver::releaseStalled() { stalledMessage.reset(); }

void ClientDriver::retypeAndForward(MessagePtr message, uint16_t connectionId, uint8_t newType, uint32_t limit,
                                    bool atLeast) {
    uint32_t version = 0;
    // Without a connection or a known server version, the message is dropped.
    if (connectionId == 0 || !linkHolds.serverVersion(connectionId, &version)) return;
    // With atLeast, the new type applies from limit upward; otherwise it applies up to limit. So
    // an ISO transfer becomes V2 for servers at 3.8.0 or later, while the two reset variants fall
    // back to plain MSG_CLEAR_HALT and MSG_RESET_PORT for servers up to 1.8.1 and 1.8.7.
    if (atLeast ? version >= limit : version <= limit) message->type = newType;
    forwardToServer(std::move(message), connectionId);
}

void ClientDriver::handleIso(MessagePtr message, uint16_t connectionId) {
    retypeAndForward(std::move(message), connectionId, MSG_ISO_TRANSFER_V2, versionNumber(3, 8, 0), true);
}

void ClientDriver::handleResetEPClearHalt(MessagePtr message, uint16_t connectionId) {
    retypeAndForward(std::move(message), connectionId, MSG_CLEAR_HALT, versionNumber(1, 8, 1), false);
}

void ClientDriver::handleResetPortWithSelect(MessagePtr message, uint16_t connectionId) {
    retypeAndForward(std::move(message), connectionId, MSG_RESET_PORT, versionNumber(1, 8, 7), false);
}

void ClientDriver::handleResetEPAndAbortEP(MessagePtr message, uint16_t connectionId) {
    // Without OptimizeIso, the request goes through and the server answers it.
    if (!optimizeIso) {
        forwardToServer(std::move(message), connectionId);
        return;
    }
    // With OptimizeIso on, the ack is built here. It copies the request's parameters, context and
    // address before the request is handed away.
    MessagePtr ack = Message::allocate(message->type == MSG_RESET_EP ? MSG_RESET_EP_ACK : MSG_ABORT_EP_ACK,
                                        endpointAckDataLen);
    if (ack) {
        ack->usbParam2 = message->usbParam2;
        ack->usbParam3 = message->usbParam3;
        ack->usbParam4 = message->usbParam4;
        ack->usbContext = message->usbContext;
        ack->address = message->address;
    }
    const bool taken = sendToServer(std::move(message), connectionId);
    message.reset();  // not taken: freed now
    if (!ack) return;
    // The status is 0 when the server link took the request and -19 otherwise. If allocation
    // failed, no ack is sent at all.
    MessageFields::writeU32(Message::data(ack), static_cast<uint32_t>(taken ? 0 : noSuchDeviceStatus));
    tx(std::move(ack), connectionId);
}

void ClientDriver::handleHubLoginAck(MessagePtr message, uint16_t) {
    uint8_t version = 0;
    // The version is the second data byte. A shorter answer logs an error and records version 0.
    if (MessageFields::reaches(message.get(), 2))
        version = Message::data(message)[1];
    else
        wxLogError("Driver hub login answer too short (%u data bytes)", message->dataLen);
    message.reset();
    wxLogInfo("Connected to the %s Driver (Version %d)", "Quorvane Client", version);
    std::lock_guard<std::mutex> lock(hubLoginMutex);
    driverVersion = version;
    // Waiters on hubLoginCondition read the new driverVersion under hubLoginMutex.
    hubLoginCondition.notify_all();
}

void ClientDriver::handleHubLogoutAck(MessagePtr, uint16_t) {}

void ClientDriver::superHandleAddressAssigned(MessagePtr message, uint16_t connectionId) {
    // This routes to handleAddressAssigned, which does nothing in this file.
    handleAddressAssigned(std::move(message), connectionId);
}

void ClientDriver::handleAddressAssigned(MessagePtr, uint16_t) {}

MessagePtr ClientDriver::generateHubLoginMsg() { return Message::allocate(MSG_HUB_LOGIN, 0); }

MessagePtr ClientDriver::generateHubLogoutMsg() { return Message::allocate(MSG_HUB_LOGOUT, 0); }

MessagePtr ClientDriver::generateSetDebugLevelMsg(char level, const wxString& marker) {
    return MessageBuilder::generateSetDebugLevelMsg(static_cast<uint8_t>(level), marker);
}

MessagePtr ClientDriver::generateDriverCommandMsg(const char* text) {
    // A null text gives an empty command. The length check keeps length + 1 within uint32_t, and
    // only the text bytes are copied.
    const size_t length = text ? strlen(text) : 0;
    if (length >= UINT32_MAX) return nullptr;
    MessagePtr message = Message::allocate(MSG_DRIVER_COMMAND, static_cast<uint32_t>(length + 1));
    if (message && length > 0) memcpy(Message::data(message), text, length);
    return message;
}

MessagePtr ClientDriver::generateDeviceDetachMsg(uint32_t serverAddress) {
    MessagePtr message = Message::allocate(MSG_DEVICE_UNBIND_ACK, 0);
    if (message) message->address = serverAddress;
    return message;
}

void ClientDriver::detachDevices(uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(attachedDevicesMutex);
    for (auto it = attachedDevices.begin(); it != attachedDevices.end();) {
        // The connection id sits in the upper half of the key and the server address in the lower
        // 32 bits.
        const uint16_t deviceConnection = static_cast<uint16_t>(it->first >> 32);
        // A connectionId of 0 detaches every device of every connection.
        if (connectionId != 0 && deviceConnection != connectionId) {
            ++it;
            continue;
        }
        // queueTx never waits and never transmits, so this is safe to call while
        // attachedDevicesMutex is held.
        queueTx(generateDeviceDetachMsg(static_cast<uint32_t>(it->first & 0xFFFFFFFFu)), deviceConnection);
        it = attachedDevices.erase(it);
    }
}

void ClientDriver::handleConnectionStateChange(wxThreadEvent& event) {
    // Skip lets other subscribers see the event as well.
    event.Skip();
    const auto payload = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
    if (!payload || payload->state != ConnectionStateBits::closed || payload->connectionId == 0) return;
    // The holds are released, then the devices are detached, and the MSG_REMOVE_CONNECTION marker
    // is queued after those detach messages.
    linkHolds.release(payload->connectionId);  // what waited for the closed link is freed
    detachDevices(payload->connectionId);
    MessagePtr marker = Message::allocate(MSG_REMOVE_CONNECTION, 0);
    if (!marker) return;
    marker->address = payload->connectionId;
    queueTx(std::move(marker), payload->connectionId);
}

void ClientDriver::handleClientDriverShutdownRequestEvent(wxThreadEvent&) {
    // Unbinding first keeps further events from reaching this object during shutdown. The
    // connection manager is asked to shut down last.
    unbindEvents();
    shutdown();
    Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>();
}

void ClientDriver::handleComPortAddedEvent(wxThreadEvent& event) {
    const auto payload = Bus::payloadOf<EVT_COM_PORT_ADDED>(event);
    if (!payload) return;
    std::lock_guard<std::mutex> lock(attachedDevicesMutex);
    for (const auto& [key, tag] : attachedDevices) {
        // Only the first device whose tag matches the payload's deviceRef is reported.
        if (tag != payload->deviceRef) continue;
        Bus::post<EVT_COM_PORT_BOUND>(AddressConnIdStringPayload(static_cast<uint32_t>(key & 0xFFFFFFFFu),
                                                                 static_cast<uint16_t>(key >> 32), payload->portName));
        return;
    }
}
