#include "driver/ClientDriver.h"

#include <cstring>

#include <wx/log.h>
#include <wx/thread.h>

#include "foundation/Application.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ComPortAddedPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/StateBits.h"
#include "link/MessageBuilder.h"
#include "link/MessageFields.h"

namespace {

constexpr int32_t noSuchDeviceStatus = -19;
constexpr uint32_t endpointAckDataLen = 4;

constexpr uint32_t versionNumber(uint8_t major, uint8_t minor, uint8_t revision) {
    return LinkSender::versionNumber(major, minor, revision);
}

// Messages that keep the bridge's bookkeeping right; they are never dropped for a full queue.
bool isControlMessage(const MSG_HEADER* message, uint16_t connectionId) {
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
    optimizeIso = application && application->configReadBool("/General/OptimizeIso", false);
    if (optimizeIso) wxLogMessage("Optimizing Isochronous transmission set to ON");
    msgHandlers[MSG_HUB_LOGIN_ACK] = &ClientDriver::handleHubLoginAck;
    msgHandlers[MSG_HUB_LOGOUT_ACK] = &ClientDriver::handleHubLogoutAck;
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
    bindEvents();
}

ClientDriver::~ClientDriver() {
    unbindEvents();
    linkHolds.stop();
    releaseStalled();
    for (QualifiedMsg* record : txQueue.takeAll()) releaseRecord(record);
}

void ClientDriver::releaseRecord(QualifiedMsg* record) {
    if (!record) return;
    Message::release(record->msg);
    delete record;
}

void ClientDriver::bindEvents() {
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

void ClientDriver::tx(MSG_HEADER* message, uint16_t connectionId) {
    if (!message) return;
    // The main thread never waits for room and never transmits itself; traffic threads may do both.
    const bool mainThread = wxThread::IsMain();
    const TxQueue::Kind kind =
        mainThread || isControlMessage(message, connectionId) ? TxQueue::Kind::Control : TxQueue::Kind::Data;
    auto* record = new QualifiedMsg{message, connectionId};
    if (joinRound(record)) return;
    const size_t bytes = size_t(Message::totalSize(message));
    QualifiedMsg* here = nullptr;
    switch (txQueue.handIn(record, bytes, kind, !mainThread && transmitReady(), &here)) {
        case TxQueue::Result::Queued:
            return;
        case TxQueue::Result::Closed:   // the bridge has stopped
        case TxQueue::Result::Refused:  // (its queue has no control bound)
            releaseRecord(record);
            return;
        case TxQueue::Result::ProcessHere:
            if (!startRound(here)) transmitTurn(here);
            return;
    }
}

void ClientDriver::transmitTurn(QualifiedMsg* record) {
    const bool last = transmit(record);
    if (last) txQueue.close();  // nothing goes to the driver after its hub logout
    txQueue.endTurn();
}

QualifiedMsg* ClientDriver::driverTxBlockingTake(std::chrono::milliseconds timeout) {
    std::vector<QualifiedMsg*> one;
    if (!txQueue.takeTurnFor(&one, 0, timeout)) return nullptr;
    txQueue.endTurn();
    traceToDriver(one.front()->msg);
    return one.front();
}

void ClientDriver::traceToDriver(const MSG_HEADER* message) {
    if (application && application->flags.traceMsgs)
        wxLogMessage("u->d:%02d %02d", message->type, static_cast<int>(message->address));
}

void ClientDriver::handleDriverRxMsg(MSG_HEADER* message, uint16_t connectionId) {
    if (!message) return;
    const uint8_t type = message->type;
    Handler handler = type < 255 ? msgHandlers[type] : nullptr;
    if (!handler) {
        wxLogWarning("ClientDriver no handler function for msg %d", type);
        Message::release(message);
        return;
    }
    if (application && application->flags.traceMsgs)
        wxLogMessage("d->u:%02d %02d", type, static_cast<int>(message->address));
    (this->*handler)(message, connectionId);
}

void ClientDriver::forwardToServer(MSG_HEADER* message, uint16_t connectionId) {
    if (!sendToServer(message, connectionId)) Message::release(message);
}

bool ClientDriver::sendToServer(MSG_HEADER* message, uint16_t connectionId) {
    if (connectionId == 0) return false;
    if (!receiveNeverWaits) return linkHolds.send(connectionId, message);
    switch (linkHolds.offer(connectionId, message)) {
        case LinkHolds::Offer::Taken:
            return true;
        case LinkHolds::Offer::NoConnection:
            return false;
        case LinkHolds::Offer::Full:
            break;
    }
    stalledMessage = message;
    stalledConnection = connectionId;
    return true;
}

bool ClientDriver::retryStalled() {
    MSG_HEADER* message = stalledMessage;
    if (!message) return true;
    stalledMessage = nullptr;
    if (!sendToServer(message, stalledConnection)) Message::release(message);  // its connection has gone
    return stalledMessage == nullptr;
}

void ClientDriver::releaseStalled() {
    Message::release(stalledMessage);
    stalledMessage = nullptr;
}

void ClientDriver::retypeAndForward(MSG_HEADER* message, uint16_t connectionId, uint8_t newType, uint32_t limit,
                                    bool atLeast) {
    uint32_t version = 0;
    if (connectionId == 0 || !linkHolds.serverVersion(connectionId, &version)) {
        Message::release(message);
        return;
    }
    if (atLeast ? version >= limit : version <= limit) message->type = newType;
    forwardToServer(message, connectionId);
}

void ClientDriver::handleIso(MSG_HEADER* message, uint16_t connectionId) {
    retypeAndForward(message, connectionId, MSG_ISO_TRANSFER_V2, versionNumber(3, 8, 0), true);
}

void ClientDriver::handleResetEPClearHalt(MSG_HEADER* message, uint16_t connectionId) {
    retypeAndForward(message, connectionId, MSG_CLEAR_HALT, versionNumber(1, 8, 1), false);
}

void ClientDriver::handleResetPortWithSelect(MSG_HEADER* message, uint16_t connectionId) {
    retypeAndForward(message, connectionId, MSG_RESET_PORT, versionNumber(1, 8, 7), false);
}

void ClientDriver::handleResetEPAndAbortEP(MSG_HEADER* message, uint16_t connectionId) {
    if (!optimizeIso) {
        forwardToServer(message, connectionId);
        return;
    }
    MSG_HEADER* ack = Message::allocate(message->type == MSG_RESET_EP ? MSG_RESET_EP_ACK : MSG_ABORT_EP_ACK,
                                        endpointAckDataLen);
    if (ack) {
        ack->usbParam2 = message->usbParam2;
        ack->usbParam3 = message->usbParam3;
        ack->usbParam4 = message->usbParam4;
        ack->usbContext = message->usbContext;
        ack->address = message->address;
    }
    const bool taken = sendToServer(message, connectionId);
    if (!taken) Message::release(message);
    if (!ack) return;
    MessageFields::writeU32(Message::data(ack), static_cast<uint32_t>(taken ? 0 : noSuchDeviceStatus));
    tx(ack, connectionId);
}

void ClientDriver::handleHubLoginAck(MSG_HEADER* message, uint16_t) {
    uint8_t version = 0;
    if (MessageFields::reaches(message, 2))
        version = Message::data(message)[1];
    else
        wxLogError("Driver hub login answer too short (%u data bytes)", message->dataLen);
    Message::release(message);
    wxLogInfo("Connected to the %s Driver (Version %d)", "Quorvane Client", version);
    std::lock_guard<std::mutex> lock(hubLoginMutex);
    driverVersion = version;
    hubLoginCondition.notify_all();
}

void ClientDriver::handleHubLogoutAck(MSG_HEADER* message, uint16_t) { Message::release(message); }

void ClientDriver::superHandleAddressAssigned(MSG_HEADER* message, uint16_t connectionId) {
    handleAddressAssigned(message, connectionId);
}

void ClientDriver::handleAddressAssigned(MSG_HEADER* message, uint16_t) { Message::release(message); }

MSG_HEADER* ClientDriver::generateHubLoginMsg() { return Message::allocate(MSG_HUB_LOGIN, 0); }

MSG_HEADER* ClientDriver::generateHubLogoutMsg() { return Message::allocate(MSG_HUB_LOGOUT, 0); }

MSG_HEADER* ClientDriver::generateSetDebugLevelMsg(char level, const wxString& marker) {
    return MessageBuilder::generateSetDebugLevelMsg(static_cast<uint8_t>(level), marker);
}

MSG_HEADER* ClientDriver::generateDriverCommandMsg(const char* text) {
    const size_t length = text ? strlen(text) : 0;
    if (length >= UINT32_MAX) return nullptr;
    MSG_HEADER* message = Message::allocate(MSG_DRIVER_COMMAND, static_cast<uint32_t>(length + 1));
    if (message && length > 0) memcpy(Message::data(message), text, length);
    return message;
}

MSG_HEADER* ClientDriver::generateDeviceDetachMsg(uint32_t serverAddress) {
    MSG_HEADER* message = Message::allocate(MSG_DEVICE_UNBIND_ACK, 0);
    if (message) message->address = serverAddress;
    return message;
}

void ClientDriver::detachDevices(uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(attachedDevicesMutex);
    for (auto it = attachedDevices.begin(); it != attachedDevices.end();) {
        const uint16_t deviceConnection = static_cast<uint16_t>(it->first >> 32);
        if (connectionId != 0 && deviceConnection != connectionId) {
            ++it;
            continue;
        }
        tx(generateDeviceDetachMsg(static_cast<uint32_t>(it->first & 0xFFFFFFFFu)), deviceConnection);
        it = attachedDevices.erase(it);
    }
}

void ClientDriver::handleConnectionStateChange(wxThreadEvent& event) {
    event.Skip();
    const auto payload = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
    if (!payload || payload->state != ConnectionStateBits::closed || payload->connectionId == 0) return;
    linkHolds.release(payload->connectionId);  // what waited for the closed link is freed
    detachDevices(payload->connectionId);
    MSG_HEADER* marker = Message::allocate(MSG_REMOVE_CONNECTION, 0);
    if (!marker) return;
    marker->address = payload->connectionId;
    tx(marker, payload->connectionId);
}

void ClientDriver::handleClientDriverShutdownRequestEvent(wxThreadEvent&) {
    unbindEvents();
    shutdown();
    Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>();
}

void ClientDriver::handleComPortAddedEvent(wxThreadEvent& event) {
    const auto payload = Bus::payloadOf<EVT_COM_PORT_ADDED>(event);
    if (!payload) return;
    std::lock_guard<std::mutex> lock(attachedDevicesMutex);
    for (const auto& [key, tag] : attachedDevices) {
        if (tag != payload->deviceRef) continue;
        Bus::post<EVT_COM_PORT_BOUND>(AddressConnIdStringPayload(static_cast<uint32_t>(key & 0xFFFFFFFFu),
                                                                 static_cast<uint16_t>(key >> 32), payload->portName));
        return;
    }
}
