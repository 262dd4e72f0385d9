#include "link/Connection.h"

#include <algorithm>
#include <ctime>
#include <cstring>

#include <wx/log.h>
#include <wx/utils.h>

#include "foundation/Application.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/EventBus.h"
#include "foundation/ClientId.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/SetDebugLevelPayload.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/ThreadName.h"
#include "link/ConnectionSender.h"
#include "link/MessageBuilder.h"
#include "link/ProtocolHandler.h"
#include "link/ServerLoginAck.h"
#include "link/Transport.h"
#include "link/TurnBudget.h"

namespace {
const char* const kDownloadAddress = "https://www.quorvane.com/download";
constexpr size_t kTxBatchBytes = 256 * 1024;  // what one turn of the transmit thread takes at most
constexpr auto kConnectErrorCloseDelay = std::chrono::seconds(3);
constexpr size_t kFramePrefixBytes = 8;  // what the framing adds before each message
}  // namespace

Connection::Connection(Transport* transport, Application* application, const wxString& serial, uint16_t connectionId,
                       DriverSinkSlot* driverSlot, DataPathLoop* dataLoop)
    : sender_(std::make_shared<ConnectionSender>(this)),
      driverSlot(driverSlot),
      dataLoop(dataLoop),
      application(application),
      transport(transport) {
    transport->setConnection(this);
    transport->setOversizeRule(MSG_SERVER_ADMIN_REQUEST_ACK, StartServerAdminPayload::maxDocumentBytes,
                               [this](uint8_t, uint32_t dataLen) { handleOversizedAdminDocument(dataLen); });
    transport->limitBeforeLogin(loginFrameLimit, loginAllowance);
    this->connectionId = connectionId;
    serverSerial = serial;
    init();
    if (transport->requiresConnect()) {
        connectThread = ThreadName::start(ThreadRole::LinkConnect, &Connection::connectThreadRoutine, this);
    } else {
        std::lock_guard<std::mutex> lock(connectionStateMutex);
        startConnection();
    }
}

Connection::~Connection() {
    destroying = true;
    if (!closeStarted.exchange(true)) closeConnection();
    if (closeThread.joinable()) closeThread.join();
    wakeWaiters();
    if (timedCloseThread.joinable()) timedCloseThread.join();
    if (connectThread.joinable()) connectThread.join();
    endTransmit();
    sender_->detach();  // a send inside returns at once now; later ones are refused
    delete transport;
    for (TxItem& item : txQueue.takeAll()) Message::release(item.message);
}

void Connection::init() {
    state = CONNECTION_INITIAL;
    lastRxTime = Clock::now();
    connectedTime = 0;
    if (application) {
        pingInterval = application->configReadInt("/Transport/PingInterval", 3);
        pingTimeout = application->configReadInt("/Transport/PingTimeout", 10);
    }
}

// ---- bring-up ------------------------------------------------------------------------------------------

void Connection::connectThreadRoutine() {
    std::lock_guard<std::mutex> lock(connectionStateMutex);
    state = CONNECTION_CONNECTING;
    signal_state_changeEmit();
    wxString result = transport->connect();
    if (!result.empty()) closeOnConnectError(result);
    else startConnection();
}

void Connection::startConnection() {
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        connectedTime = int64_t(std::time(nullptr));
    }
    state = CONNECTION_CONNECTED;
    signal_state_changeEmit();
    txThread = ThreadName::start(ThreadRole::LinkTransmit, &Connection::txThreadRoutine, this);
    txStarted = true;  // the link is up: USB data may be sent on the thread that hands it in
    tx(generateServerLoginMsg());
    queueServerPing();  // the server sees the login, then a ping, before anything else
    // Only now is the login answer read: the protocol handler that it creates sends after the ping.
    startReceiving();
    pingThread = ThreadName::start(ThreadRole::LinkPing, &Connection::serverPingThreadRoutine, this);
}

void Connection::closeOnConnectError(const wxString& errorText) {
    error = true;
    wxLogMessage("%s", errorText);
    timedCloseThread = ThreadName::start(ThreadRole::LinkTimedClose, &Connection::timedCloseThreadRoutine, this);
}

void Connection::timedCloseThreadRoutine() {
    if (!sleepUnlessStopped(kConnectErrorCloseDelay, destroying)) requestClose();
}

// ---- sending -------------------------------------------------------------------------------------------

namespace {
// Once logged in, pings and ping answers go before queued USB data: a busy link is not taken for a
// silent one. (Before, they keep their place: the login goes first.)
bool isKeepAlive(const MSG_HEADER* message) {
    return message && (message->type == MSG_SERVER_PING || message->type == MSG_CLIENT_PING_ACK);
}
}  // namespace

bool Connection::tx(MSG_HEADER* message) {
    // A message that could not be built takes its place as a stop: what follows it is never sent without it.
    if (!message) return handIn(TxItem{nullptr, TxItem::Kind::Stop}, 0, TxQueue::Kind::Control);
    const bool urgent = isKeepAlive(message) && (state.load() & CONNECTION_LOGGED_IN);
    return handIn(TxItem{message}, size_t(Message::totalSize(message)),
                  urgent ? TxQueue::Kind::Urgent : TxQueue::Kind::Control);
}

Connection::DataSend Connection::trySendData(MSG_HEADER* message, std::chrono::milliseconds roomWait) {
    if (!message) return DataSend::Taken;
    TxItem here;
    const size_t bytes = size_t(Message::totalSize(message));
    const bool mayProcessHere = txStarted.load() && transport->hasSendRoom(bytes + kFramePrefixBytes);
    switch (txQueue.tryHandIn(TxItem{message}, bytes, mayProcessHere, &here, roomWait)) {
        case TxQueue::TryResult::Full:
            return DataSend::NoRoom;
        case TxQueue::TryResult::Queued:
            return DataSend::Taken;
        case TxQueue::TryResult::Closed:
            Message::release(message);
            return DataSend::Ended;
        case TxQueue::TryResult::ProcessHere:
            break;
    }
    if (loopSocket >= 0 && dataLoop->onLoopThread()) {
        // The loop keeps the turn for the rest of its round: what it hands over meanwhile is queued behind
        // this message, and all of it goes out in one send at the round's end (onRoundEnd).
        if (roundBatch.empty()) dataLoop->atRoundEnd(this);
        roundBatch.push_back(here);
        roundBatchBytes += bytes;
        return DataSend::Taken;
    }
    return sendHere(here.message) ? DataSend::Taken : DataSend::Ended;
}

void Connection::onRoundEnd() {
    std::vector<TxItem> batch;
    batch.swap(roundBatch);
    // What was queued behind the round's first message joins it while the socket surely has room for it all.
    if (transport->hasSendRoom(roundBatchBytes + kTxBatchBytes + kFramePrefixBytes)) txQueue.takeMore(&batch, kTxBatchBytes);
    roundBatchBytes = 0;
    if (!sendTurnBatch(&batch)) endTransmit();
}

bool Connection::sendTurnBatch(std::vector<TxItem>* batch) {
    // A stop ends the sending; what was queued after it is not sent.
    bool stop = false;
    for (TxItem& item : *batch) {
        stop = stop || item.kind == TxItem::Kind::Stop;
        if (stop) Message::release(item.message);
        else txMessages.push_back(item.message);
    }
    batch->clear();
    const bool sent = txMessages.empty() || sendBatch(&txMessages);
    txQueue.endTurn();
    return sent && !stop;
}

// Control messages are never sent on the calling thread: the transmit thread takes them in order.
bool Connection::handIn(TxItem item, size_t bytes, TxQueue::Kind kind) {
    TxItem unused;
    if (txQueue.handIn(item, bytes, kind, false, &unused) == TxQueue::Result::Queued) return true;
    Message::release(item.message);  // closed: the transmit side has ended
    return false;
}

// Sends `message` with the queue's turn held, then gives the turn back; ends the transmit side when the
// link failed.
bool Connection::sendHere(MSG_HEADER* message) {
    std::vector<MSG_HEADER*> one{message};
    const bool sent = sendBatch(&one);
    txQueue.endTurn();
    if (!sent) endTransmit();
    return sent;
}

// Frames and sends the messages in one go; frees them. False when the link failed.
bool Connection::sendBatch(std::vector<MSG_HEADER*>* messages) {
    const bool sent = transport->sendMsgs(messages, &txFrameBuffer, &txBatchBuffer);
    for (MSG_HEADER* message : *messages) Message::release(message);
    messages->clear();
    return sent;
}

// The transmit side is over: later messages are refused and every thread waiting for room is released.
void Connection::endTransmit() {
    txDone = true;
    txQueue.close();
}

void Connection::txThreadRoutine() {
    std::vector<TxItem> batch;
    while (txQueue.takeTurn(&batch, kTxBatchBytes))
        if (!sendTurnBatch(&batch)) break;
    endTransmit();
}

MSG_HEADER* Connection::generateServerLoginMsg() {
    std::lock_guard<std::mutex> lock(loginMutex);
    return MessageBuilder::generateServerLoginMsg(ClientId::calcClientId(), wxGetHostName());
}

MSG_HEADER* Connection::generateServerPingMsg() { return MessageBuilder::generateServerPingMsg(); }

MSG_HEADER* Connection::generateSetDebugLevelMsg(uint8_t level, const wxString& marker) {
    return MessageBuilder::generateSetDebugLevelMsg(level, marker);
}

// ---- receiving -----------------------------------------------------------------------------------------

void Connection::startReceiving() {
    const int fd = dataLoop ? transport->loopSocket() : -1;
    loopSocket = fd;  // before the loop may call in
    // The loop decodes only small frames; larger LZ4 frames go to the protocol handler's thread encoded.
    if (fd >= 0) transport->leaveEncodedAbove(uint32_t(ProtocolHandler::quickBytes));
    if (fd >= 0 && dataLoop->add(fd, this)) return;
    loopSocket = -1;
    transport->leaveEncodedAbove(0);
    rxThread = ThreadName::start(ThreadRole::LinkReceive, &Connection::rxThreadRoutine, this);
}

void Connection::rxThreadRoutine() {
    while (!rxStop) {
        MSG_HEADER* message = transport->readMsg();
        if (!message) break;
        handleIncomingMsg(message);
    }
    receiveEnded();
}

// On the loop thread: what has arrived, within one turn's budget, then back to the loop.
void Connection::onReadable() {
    if (rxDone) return;
    TurnBudget budget;
    if (!parked.empty()) {
        const ReceivedItem item = parked;
        parked = ReceivedItem{};
        budget.spendItem(0);
        if (!takeReceived(item, false)) {  // still no room: the handler says when it has some
            dataLoop->chargeTurn(budget);    // a turn with more left to read
            return;
        }
    }
    const Transport::ReadStatus status =
        transport->readAvailable([this](ReceivedItem item) { return takeReceived(item, false); }, &budget);
    dataLoop->chargeTurn(budget);
    switch (status) {
        case Transport::ReadStatus::WouldBlock:
        case Transport::ReadStatus::Paused:
            return;
        case Transport::ReadStatus::BudgetSpent:
            dataLoop->resume(this);  // on after the loop's other sockets have had their turn
            return;
        default:
            break;
    }
    dataLoop->remove(loopSocket);  // on the loop thread: at once
    receiveEnded();
}

void Connection::handlerHasRoom() {
    if (loopSocket >= 0) dataLoop->resume(this);
}

void Connection::receiveEnded() {
    rxDone = true;
    // The link ended by itself (the server closed or reset it, or sent a corrupt frame): nothing more can
    // arrive, so the connection closes now, the way a ping time-out closes it, rather than sitting half
    // closed until the silence is noticed.
    if (!rxStop) requestClose();
}

void Connection::handleIncomingMsg(MSG_HEADER* message) { takeReceived(ReceivedItem::of(message), true); }

bool Connection::takeReceived(ReceivedItem item, bool mayWait) {
    {
        std::lock_guard<std::mutex> lock(lastRxMutex);
        lastRxTime = Clock::now();
    }
    MSG_HEADER* message = item.message;
    if (message && (message->type == MSG_SERVER_PING_ACK || message->type == MSG_CLIENT_PING)) {
        takeKeepAlive(message);
        return true;
    }
    ProtocolHandler* handler = protocolHandler.load();
    if (!handler) {
        if (message && message->type == MSG_SERVER_LOGIN_ACK && !(state & CONNECTION_LOGGED_IN))
            processServerLoginAckMsg(message);
        else
            item.release();
        return true;
    }
    if (mayWait) {
        handler->handleItem(item);
        return true;
    }
    if (handler->offer(item) == ProtocolHandler::Offer::Taken) return true;
    parked = item;
    return false;
}

void Connection::takeKeepAlive(MSG_HEADER* message) {
    if (message->type == MSG_SERVER_PING_ACK) return handleServerPingAck(message);
    if (message->type == MSG_CLIENT_PING) return handleClientPingMsg(message);
    Message::release(message);
}

// On the receive thread: the server's administration document was over the size a client takes in, and its
// bytes were left on the link. The handler reports the size it announced.
void Connection::handleOversizedAdminDocument(uint32_t dataLen) {
    {
        std::lock_guard<std::mutex> lock(lastRxMutex);
        lastRxTime = Clock::now();
    }
    if (ProtocolHandler* handler = protocolHandler.load()) handler->refuseServerAdminDocument(dataLen);
}

void Connection::handleServerPingAck(MSG_HEADER* message) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(lastRxMutex);
        lastRxTime = now;
    }
    float latency;
    {
        // Only the answer to the ping that went out is a sample: answers nobody asked for (a server can
        // send them by the hundred thousand) are dropped here, not handed to the main thread one by one.
        std::lock_guard<std::mutex> lock(pingSentMutex);
        if (!pingAnswerAwaited) return Message::release(message);
        pingAnswerAwaited = false;
        latency = std::chrono::duration<float, std::milli>(now - pingSentTime).count();
    }
    Bus::post<EVT_CONNECTION_LATENCY_STATISTIC>(ConnectionLatencyStatisticPayload(connectionId, latency, getServerName()));
    Message::release(message);
}

void Connection::handleClientPingMsg(MSG_HEADER* message) {
    tx(MessageBuilder::generateClientPingAckMsg(uint32_t(std::time(nullptr))));
    Message::release(message);
}

void Connection::processServerLoginAckMsg(MSG_HEADER* message) {
    MessagePtr owned(message);
    if (rxStop) return;  // the close has begun
    ServerLoginAck ack;
    if (!ServerLoginAck::parse(message, &ack))
        return refuseLogin(wxString::Format("Data stream corruption, login answer of %u bytes", unsigned(message->dataLen)));
    // A server of another protocol version stays logged in without a protocol handler: the link and its
    // pings go on and every other message is dropped. Closing it would only make the lookup bring it back
    // at each refresh, with the same line again.
    transport->liftLoginLimit();  // the server answered the login: it may send what the protocol allows
    const bool otherVersion = ack.protocolVersion != ServerLoginAck::supportedProtocolVersion;
    if (otherVersion) {
        wxLogError("Protocol version %d is not handled. You need to upgrade your client AND server. Please visit %s to download",
                   int(ack.protocolVersion), kDownloadAddress);
    } else {
        takeLoginAckFields(ack);
        createProtocolHandler();
    }
    state |= CONNECTION_LOGGED_IN;
    signal_state_changeEmit();
}

void Connection::refuseLogin(const wxString& logText) {
    wxLogError("%s", logText);
    error = true;
    signal_state_changeEmit();
    requestClose();
}

void Connection::takeLoginAckFields(const ServerLoginAck& ack) {
    std::lock_guard<std::mutex> lock(infoMutex);
    serverSerial = ack.serverSerial;
    serverMajor = ack.serverMajor;
    serverMinor = ack.serverMinor;
    serverRevision = ack.serverRevision;
    sender_->setServerVersion(LinkSender::versionNumber(serverMajor, serverMinor, serverRevision));
    std::memcpy(uuid, ack.uuid, sizeof uuid);
    if (!ack.serverName.empty()) serverName = ack.serverName;
    if (ack.hasRemoteAdmin) remoteAdmin = ack.remoteAdmin;
    if (ack.hasHostname) hostname = ack.hostname;
    if (ack.hasInterfaceName) interfaceName = ack.interfaceName;
    if (ack.hasNexlume) {
        nexlumeAvailable = ack.nexlumeAvailable;
        nexlumeEnabled = ack.nexlumeEnabled;
        std::memcpy(nexlumeId, ack.nexlumeId, sizeof nexlumeId);
    }
    if (ack.hasNexlumePin) {
        std::memcpy(nexlumePin, ack.nexlumePin, sizeof nexlumePin);
        nexlumeAuthorized = ack.nexlumeAuthorized;
    }
    if (ack.hasUasSupported) uasSupported = ack.uasSupported;
}

// On the receive thread, before it reads the next message: every later message goes to the handler. The
// handler binds nothing (the connection manager's router calls it), so nothing here waits for the main
// thread. A close that begins meanwhile joins this thread before it deletes the handler.
void Connection::createProtocolHandler() {
    protocolHandler = new ProtocolHandler(this, driverSlot);
}

// ---- keep-alive ----------------------------------------------------------------------------------------

bool Connection::sleepUnlessStopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(wakeMutex);
    return wakeCondition.wait_for(lock, duration, [&] { return stop.load(); });
}

void Connection::queueServerPing() {
    {
        std::lock_guard<std::mutex> lock(pingSentMutex);
        pingSentTime = Clock::now();
        pingAnswerAwaited = true;
    }
    tx(generateServerPingMsg());
}

// Pauses, checks the server's silence, pings; the first ping went out with the login. The pause is one
// wait that a stop ends at once.
void Connection::serverPingThreadRoutine() {
    // The pause counts the low 8 bits of the interval; 0 would send without pause, so it means the default.
    int pauseSeconds = pingInterval & 0xFF;
    if (pauseSeconds == 0) pauseSeconds = 3;
    while (!pingStop) {
        if (sleepUnlessStopped(std::chrono::seconds(pauseSeconds), pingStop)) return;
        long long silent;
        {
            // Bytes of a message still arriving count as life, like a whole message.
            std::lock_guard<std::mutex> lock(lastRxMutex);
            const Clock::time_point heard = std::max(lastRxTime, lastArrival());
            silent = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - heard).count();
        }
        if (silent >= pingTimeout) {
            wxLogMessage("Server ping timeout, shutting down connection %u...", unsigned(connectionId));
            requestClose();
            return;
        }
        queueServerPing();
    }
}

// ---- closing -------------------------------------------------------------------------------------------

void Connection::requestClose() {
    mainThread_.post([this] { startClose(); });
}

void Connection::startClose() {
    if (closeStarted.exchange(true)) return;
    closeThread = ThreadName::start(ThreadRole::LinkClose, &Connection::closeConnection, this);
}

void Connection::wakeWaiters() {
    std::lock_guard<std::mutex> lock(wakeMutex);
    wakeCondition.notify_all();
}

void Connection::closeConnection() {
    // Stop the receive side and unblock the link before taking the state lock, so that a connect under way
    // (which holds that lock) ends.
    rxStop = true;
    pingStop = true;
    wakeWaiters();
    transport->shutdown();
    endTransmit();  // threads waiting for room in the transmit queue go on at once
    {
        std::lock_guard<std::mutex> lock(connectionStateMutex);
        if (state == CONNECTION_CLOSED) return;
        transport->shutdown();  // again: a connect may have finished while we waited for the lock
        if (connectThread.joinable()) connectThread.join();
        if (rxThread.joinable()) rxThread.join();
        if (loopSocket >= 0) dataLoop->remove(loopSocket);  // returns once the loop has left this connection
        parked.release();
        if (pingThread.joinable()) pingThread.join();
        if (txThread.joinable()) txThread.join();
        if (ProtocolHandler* handler = protocolHandler.exchange(nullptr)) {
            handler->stop();
            handler->waitForShutdown();
            delete handler;
        }
        transport->freeBuffers();
        state = CONNECTION_CLOSED;
    }
    signal_state_changeEmit();
}

// ---- configuration --------------------------------------------------------------------------------------

void Connection::takeServerConfig(const ServerConfigChangedEvent& change) {
    mainThread_.post([this, change] { applyServerConfig(change); });
}

void Connection::applyServerConfig(const ServerConfigChangedEvent& change) {
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        serverName = change.serverName;
        nexlumeAvailable = change.nexlumeAvailable;
        nexlumeEnabled = change.nexlumeEnabled;
        std::memcpy(nexlumeId, change.nexlumeId.data(), sizeof nexlumeId);
        nexlumeAuthorized = change.nexlumeAuthorized;
    }
    signal_state_changeEmit();
}

void Connection::setServerDebugLevel(uint8_t level, const wxString& marker) {
    tx(generateSetDebugLevelMsg(level, marker));
}

void Connection::signal_state_changeEmit() {
    std::lock_guard<std::mutex> lock(infoMutex);
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(ConnectionEvent(
        connectionId, transport->isSecure(), serverMajor, serverMinor, serverRevision, remoteAdmin, serverName,
        interfaceName, hostname, serverSerial, state, connectedTime, transport->getHost(), transport->getPort(), error,
        uuid, transport->getId(), nexlumeAvailable, nexlumeEnabled, nexlumeId, nexlumePin, nexlumeAuthorized));
}

// ---- queries -------------------------------------------------------------------------------------------

wxString Connection::getHost() const { return transport->getHost(); }
int Connection::getPort() const { return transport->getPort(); }
wxString Connection::getIPAsString() const { return transport->getIPAsString(); }
wxString Connection::getSecurePeerInfoString() const { return transport->getSecurePeerInfoString(); }

wxString Connection::getServerName() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return serverName;
}

wxString Connection::getServerSerial() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return serverSerial;
}

wxString Connection::getInterfaceName() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return interfaceName;
}

void Connection::getServerVersion(uint8_t* major, uint8_t* minor, uint8_t* revision) const {
    std::lock_guard<std::mutex> lock(infoMutex);
    *major = serverMajor;
    *minor = serverMinor;
    *revision = serverRevision;
}

bool Connection::isSameServerSerial(const wxString& serial) const { return serial == getServerSerial(); }

bool Connection::hasNexlumeId(const unsigned char* id) const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return nexlumeAvailable && nexlumeEnabled && std::memcmp(nexlumeId, id, sizeof nexlumeId) == 0;
}

bool Connection::isSameHostPort(const wxString& host, int port) const {
    return port == transport->getPort() && host.IsSameAs(transport->getHost(), false);
}

bool Connection::isSameHostnamePort(const wxString& name, int port) const {
    wxString ownName;
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        ownName = hostname;
    }
    if (port != transport->getPort()) return false;
    if (ownName.empty()) return name.IsSameAs(transport->getHost(), false);
    return name.IsSameAs(ownName, false) || name == transport->getIPAsString();
}

void Connection::copyUUID(unsigned char* out) const {
    std::lock_guard<std::mutex> lock(infoMutex);
    std::memcpy(out, uuid, sizeof uuid);
}
