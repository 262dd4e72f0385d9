#include "link/Connection.h"

#include <algorithm>
#include <ctime>
#include <cstring>

#include <wx/log.h>
#include <wx/utils.h>

#include "foundation/Application.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EventBus.h"
#include "foundation/ClientId.h"
#include "foundation/PeerLog.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/ServerSetupFailurePayload.h"
#include "foundation/SetDebugLevelPayload.h"
#include "foundation/ThreadName.h"
#include "link/ConnectionSender.h"
#include "link/MessageBuilder.h"
#include "link/MessageSizeLimits.h"
#include "link/OwedAnswers.h"
#include "link/ProtocolHandler.h"
#include "link/ServerLoginAck.h"
#include "link/Transport.h"
#include "link/TurnBudget.h"

namespace {
const char* const kDownloadAddress = "https://www.quorvane.com/download";
constexpr auto kConnectErrorCloseDelay = std::chrono::seconds(3);
}  // namespace

Connection::Connection(std::unique_ptr<Transport> link, Application* application, const wxString& serial,
                       uint16_t connectionId, const Shared& shared)
    : sender_(std::make_shared<ConnectionSender>(this)),
      driverSlot(shared.driverSlot),
      dataLoop(shared.dataLoop),
      application(application),
      transport(std::move(link)),
      transmitter(transport.get(), this, dataLoop),
      ownTimers(shared.timers ? nullptr : std::make_unique<TimerService>()),
      timers(shared.timers ? *shared.timers : *ownTimers),
      keepAlive(*this, timers, shared.keepAliveTiming ? *shared.keepAliveTiming : LinkKeepAlive::configured(application)) {
    if (ownTimers) ownTimers->start();
    transport->setConnection(this);
    transport->setSizeRule([this](const MSG_HEADER& header) { return admitMessage(header); });
    if (shared.frameBudget) transport->useFrameBudget(*shared.frameBudget);
    if (dataLoop && dataLoop->blocks()) transport->useBlocks(*dataLoop->blocks());
    transport->frameAccount().setRoomNotice([this] { frameRoomCame(); });
    transport->frameAccount().setOverdueNotice([this] { frameOverdue(); });
    transport->limitBeforeLogin(loginFrameLimit, loginAllowance);
    this->connectionId = connectionId;
    serverSerial = serial;
    init();
    if (transport->requiresConnect()) {
        connectThread = ThreadName::start(ThreadRole::LinkConnect, &Connection::connectThreadRoutine, this);
    } else {
        startConnection();
    }
}

// The transport goes first: its frame budget account may call in (room, overdue) from other links' threads
// until it leaves the budget. The other parts go with their members, the timers first.
Connection::~Connection() {
    if (!closeStarted.exchange(true)) closeConnection();
    if (closeThread.joinable()) closeThread.join();
    sender_->detach();  // a send inside returns at once now; later ones are refused
    transport.reset();
}

void Connection::init() {
    state = CONNECTION_INITIAL;
    connectedTime = 0;
}

// ---- bring-up ------------------------------------------------------------------------------------------

// A close that begins meanwhile shuts the transport (the connect ends) and joins this thread before it
// shuts it again, so a link that came up meanwhile ends too.
void Connection::connectThreadRoutine() {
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
    transmitter.start();  // the link is up: USB data may be sent on the thread that hands it in
    tx(generateServerLoginMsg());
    keepAlive.queuePing();  // the server sees the login, then a ping, before anything else
    // Only now is the login answer read: the protocol handler that it creates sends after the ping.
    startReceiving();
    keepAlive.start();
}

void Connection::closeOnConnectError(const wxString& errorText) {
    error = true;
    transport->logLinkLine(errorText);  // before a login: counted where the transport's lines are routed
    // A link this side could not set up (its settings are at fault) is shown with the reason, not only logged.
    const wxString here = transport->setUpFailureHere();
    if (!here.empty())
        Bus::post<EVT_SERVER_SETUP_FAILED>(ServerSetupFailurePayload(transport->getHost(), transport->getPort(), here));
    timedClose.once(kConnectErrorCloseDelay, [this] { requestClose(); });
}

// ---- sending -------------------------------------------------------------------------------------------

// Once logged in, pings and ping answers go before queued USB data. (Before, they keep their place: the
// login goes first.)
bool Connection::tx(MessagePtr message) {
    return transmitter.send(std::move(message), (state.load() & CONNECTION_LOGGED_IN) != 0);
}

Connection::DataSend Connection::trySendData(MessagePtr&& message, std::chrono::milliseconds roomWait) {
    return transmitter.trySendData(std::move(message), roomWait);
}

void Connection::endTransmit() { transmitter.endTransmit(); }

MessagePtr Connection::generateServerLoginMsg() {
    std::lock_guard<std::mutex> lock(loginMutex);
    return MessageBuilder::generateServerLoginMsg(ClientId::calcClientId(), wxGetHostName());
}

MessagePtr Connection::generateServerPingMsg() { return MessageBuilder::generateServerPingMsg(); }

MessagePtr Connection::generateSetDebugLevelMsg(uint8_t level, const wxString& marker) {
    return MessageBuilder::generateSetDebugLevelMsg(level, marker);
}

// ---- receiving -----------------------------------------------------------------------------------------

void Connection::startReceiving() {
    const int fd = dataLoop ? transport->loopSocket() : -1;
    loopSocket = fd;  // before the loop may call in
    transmitter.useLoopRounds(fd >= 0);
    // The loop decodes only small frames; larger LZ4 frames go to the protocol handler's thread encoded.
    if (fd >= 0) transport->leaveEncodedAbove(uint32_t(ProtocolHandler::quickBytes));
    if (fd >= 0 && dataLoop->add(fd, this)) return;
    loopSocket = -1;
    transmitter.useLoopRounds(false);
    transport->leaveEncodedAbove(0);
    rxThread = ThreadName::start(ThreadRole::LinkReceive, &Connection::rxThreadRoutine, this);
}

void Connection::rxThreadRoutine() {
    while (!rxStop) {
        ReceivedItem item = transport->readItem();
        if (item.empty()) break;
        takeReceived(std::move(item), true);
    }
    receiveEnded();
}

// On the loop thread: what has arrived, within one turn's budget, then back to the loop.
void Connection::onReadable() {
    if (rxDone || retryPending) return;  // after ENOBUFS, not before its retry's time
    TurnBudget budget = dataLoop->turnBudget(dataLoop->rules().linkTurn);
    if (!parked.empty()) {
        ReceivedItem item = std::move(parked);
        parked = ReceivedItem{};
        budget.spendItem(0);
        if (!takeReceived(std::move(item), false)) {  // still no room: the handler says when it has some
            dataLoop->chargeTurn(budget);    // a turn with more left to read
            return;
        }
    }
    const Transport::ReadStatus status =
        transport->readAvailable([this](ReceivedItem item) { return takeReceived(std::move(item), false); }, &budget);
    dataLoop->chargeTurn(budget);
    switch (status) {
        case Transport::ReadStatus::WouldBlock:
        case Transport::ReadStatus::Paused:
            return;
        case Transport::ReadStatus::WaitingForRoom:  // the frame budget's notice reads it on (frameRoomCame)
            reviewFrames();
            return;
        case Transport::ReadStatus::BudgetSpent:
            dataLoop->resume(this);  // on after the loop's other sockets have had their turn
            return;
        case Transport::ReadStatus::RetryLater:  // no buffers now: read on later, the loop serves the others
            retryPending = true;
            retryTimer.once(Transport::noBufferRetryDelay, [this] {
                retryPending = false;
                dataLoop->resume(this);
            });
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

void Connection::frameRoomCame() {
    if (loopSocket >= 0) dataLoop->resume(this);
}

SharedFrameBudget::Account::Wait Connection::frameWait() const { return transport->frameAccount().waitState(); }

bool Connection::peerGone() const { return txDone || transport->peerEnd() >= 0; }

void Connection::reviewFrames() {
    // While this link waits, the holders' frames are judged when the next of them would fall behind (the
    // frame budget says when), on the timer thread; the close stops it (the timer arms no more).
    if (rxStop || reviewTimer.armed() || !transport->frameAccount().waitState().waiting) return;
    const SharedFrameBudget::Clock::time_point due = transport->frameAccount().review();
    if (due == SharedFrameBudget::Clock::time_point::max()) return;
    const auto delay = std::max<SharedFrameBudget::Clock::duration>(due - SharedFrameBudget::Clock::now(),
                                                                   std::chrono::milliseconds(1));
    reviewTimer.once(delay, [this] { reviewFrames(); });
}

void Connection::frameOverdue() {
    wxLogMessage("Server's frame has held memory other links wait for while arriving slower than %u KB a second, "
                 "shutting down connection %u...",
                 unsigned(transport->frameAccount().floorRate() / 1000), unsigned(connectionId));
    requestClose();
}

uint32_t Connection::admitMessage(const MSG_HEADER& header) {
    ProtocolHandler* handler = protocolHandler.get();
    MessageSizeLimits::Standing standing;
    // An answer that may be large only when it was asked for takes the one request it owes, whatever its size.
    if (OwedAnswers::isOwed(header.type))
        standing.answerOwed = handler && handler->takeOwedAnswer(header.type);
    // A large USB answer only for a device this link bound or is binding: any other would be dropped.
    else if (MessageSizeLimits::isDeviceAnswer(header.type) && header.dataLen > MessageSizeLimits::maxDataLen(header.type, false))
        standing.boundDevice = handler && handler->mayAnswerLarge(header.address);
    return MessageSizeLimits::admittedDataLen(header.type, standing);
}

void Connection::receiveEnded() {
    rxDone = true;
    // The link ended by itself (the server closed or reset it, or sent a corrupt frame): nothing more can
    // arrive, so the connection closes now, the way a ping time-out closes it, rather than sitting half
    // closed until the silence is noticed.
    if (!rxStop) requestClose();
}

bool Connection::takeReceived(ReceivedItem item, bool mayWait) {
    const MSG_HEADER* message = item.message.get();
    // A message is the server's life; a ping answer only when it answers the ping sent (the keep-alive says).
    if (!message || message->type != MSG_SERVER_PING_ACK) keepAlive.noteReceived();
    if (message && !item.isLeftBehind() && (message->type == MSG_SERVER_PING_ACK || message->type == MSG_CLIENT_PING)) {
        takeKeepAlive(std::move(item.message));
        return true;
    }
    ProtocolHandler* handler = protocolHandler.get();
    if (!handler) {
        if (message && !item.isLeftBehind() && message->type == MSG_SERVER_LOGIN_ACK && !(state & CONNECTION_LOGGED_IN))
            processServerLoginAckMsg(std::move(item.message));
        return true;
    }
    if (mayWait) {
        handler->handleItem(std::move(item));
        return true;
    }
    if (handler->offer(std::move(item)) == ProtocolHandler::Offer::Taken) return true;
    parked = std::move(item);  // not taken: still whole
    return false;
}

void Connection::takeKeepAlive(MessagePtr message) { keepAlive.take(std::move(message)); }

void Connection::processServerLoginAckMsg(MessagePtr message) {
    if (rxStop) return;  // the close has begun
    ServerLoginAck ack;
    if (!ServerLoginAck::parse(message.get(), &ack))
        return refuseLogin(wxString::Format("Data stream corruption, login answer of %u bytes", unsigned(message->dataLen)));
    // A server of another protocol version stays logged in without a protocol handler: the link and its
    // pings go on and every other message is dropped. Closing it would only make the lookup bring it back
    // at each refresh, with the same line again.
    transport->liftLoginLimit();  // the server answered the login: it may send what the protocol allows
    const bool otherVersion = ack.protocolVersion != ServerLoginAck::supportedProtocolVersion;
    if (otherVersion) {
        PeerLog::error("Protocol version %d is not handled. You need to upgrade your client AND server. Please visit %s to download",
                   int(ack.protocolVersion), kDownloadAddress);
    } else {
        takeLoginAckFields(ack);
        createProtocolHandler();
    }
    state |= CONNECTION_LOGGED_IN;
    signal_state_changeEmit();
}

void Connection::refuseLogin(const wxString& logText) {
    PeerLog::error("%s", logText);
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
// thread. A close that begins meanwhile joins this thread (or sees the loop leave) before it deletes the
// handler.
void Connection::createProtocolHandler() {
    protocolHandler.publish(std::make_unique<ProtocolHandler>(this, driverSlot));
}

// ---- closing -------------------------------------------------------------------------------------------

void Connection::requestClose() {
    mainThread_.post([this] { startClose(); });
}

void Connection::startClose() {
    if (closeStarted.exchange(true)) return;
    closeThread = ThreadName::start(ThreadRole::LinkClose, &Connection::closeConnection, this);
}

void Connection::closeConnection() {
    LinkClose::run(*this);
    state = CONNECTION_CLOSED;
    signal_state_changeEmit();
}

void Connection::stopReading() {
    rxStop = true;
    transport->stopWaitingForRoom();  // a receive thread waiting for frame memory goes on to its end
}

void Connection::stopTimers() {
    keepAlive.stop();  // each returns once a run under way has ended
    timedClose.stop();
    retryTimer.stop();
    reviewTimer.stop();
}

void Connection::shutTransport() { transport->shutdown(); }

void Connection::joinThreads() {
    if (connectThread.joinable()) connectThread.join();
    transport->shutdown();  // again: the connect may have brought the link up before it ended
    if (rxThread.joinable()) rxThread.join();
    transmitter.join();
}

void Connection::leaveLoop() {
    if (loopSocket >= 0) dataLoop->remove(loopSocket);  // returns once the loop has left this connection
}

void Connection::stopHandler() {
    if (std::unique_ptr<ProtocolHandler> handler = protocolHandler.withdraw()) {
        handler->stop();
        handler->waitForShutdown();
    }
}

void Connection::freeBuffers() {
    parked.release();  // the loop has left
    transport->freeBuffers();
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
