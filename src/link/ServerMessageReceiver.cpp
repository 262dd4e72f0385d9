#include "link/ServerMessageReceiver.h"

#include <algorithm>
#include <vector>

#include "foundation/PeerLog.h"
#include "foundation/ThreadName.h"
#include "link/LinkPolice.h"
#include "link/MessageSizeLimits.h"
#include "link/ProtocolPeer.h"
#include "link/ServerMessageHandlers.h"
#include "link/Transport.h"
#include "platform/BackgroundThread.h"

namespace {
constexpr size_t rxBatchBytes = 256 * 1024;  // what the receive thread takes off the queue in one turn
}  // namespace

ServerMessageReceiver::ServerMessageReceiver(ProtocolPeer* peer, LinkPolice& police, ServerMessageHandlers& handlers)
    : peer_(peer), police_(police), handlers_(handlers) {
    rxQueue_.setRoomNotice([this] { peer_->handlerHasRoom(); });
}

ServerMessageReceiver::~ServerMessageReceiver() {
    stop();
    join();
    rxQueue_.takeAll();  // what is still queued is freed
}

void ServerMessageReceiver::start() {
    rxThread_ = ThreadName::start(ThreadRole::HandlerReceive, &ServerMessageReceiver::rxThreadRoutine, this);
}

uint16_t ServerMessageReceiver::id() const { return peer_->connectionId(); }

void ServerMessageReceiver::stop() {
    police_.liftPause();
    ReceivedItem unused;
    if (!stopQueued_.exchange(true)) rxQueue_.handIn(ReceivedItem::stop(), 0, RxQueue::Kind::Control, false, &unused);
}

void ServerMessageReceiver::handleItem(ReceivedItem item) {
    if (item.empty() || droppedAtOnce(item)) return;
    ReceivedItem here;
    const size_t bytes = queuedBytes(item);
    // A link's own thread handles the item itself when the queue is idle, unless the link's drops are paused.
    switch (rxQueue_.handIn(std::move(item), bytes, RxQueue::Kind::Data, !police_.paused(), &here)) {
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

ServerMessageReceiver::Offer ServerMessageReceiver::offer(ReceivedItem&& item) {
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

size_t ServerMessageReceiver::queuedBytes(const ReceivedItem& item) { return std::max(item.bytes(), leastQueuedBytes); }

bool ServerMessageReceiver::quick(const MSG_HEADER* message) const {
    return handlers_.isDeviceAnswer(message->type) && Message::totalSize(message) <= quickBytes;
}

bool ServerMessageReceiver::waitForShutdown(std::chrono::milliseconds timeout) {
    {
        std::unique_lock<std::mutex> lock(rxMutex_);
        if (!rxEnded_.wait_for(lock, timeout, [this] { return rxDone_; })) return false;
    }
    join();
    return true;
}

void ServerMessageReceiver::join() {
    if (rxThread_.joinable()) rxThread_.join();
}

void ServerMessageReceiver::rxThreadRoutine() {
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

void ServerMessageReceiver::handleQueued(ReceivedItem item) {
    if (streamBroken_) return;  // `item` is freed
    if (item.isLeftBehind()) return handleLeftBehind(std::move(item));
    MessagePtr message = item.encoded ? decodeQueued(std::move(item.encoded)) : std::move(item.message);
    if (!message) return;
    // The keep-alive messages are the connection's at all times, also when they came in a frame decoded here.
    if (message->type == MSG_SERVER_PING_ACK || message->type == MSG_CLIENT_PING)
        return peer_->takeKeepAlive(std::move(message));
    dispatch(std::move(message));
}

void ServerMessageReceiver::handleLeftBehind(ReceivedItem item) {
    const uint8_t type = item.message->type;
    const uint32_t announced = item.announced;
    item.release();
    ++received_[type];
    // An administration document over its limit is refused to the dialog; one within it was left behind as
    // nobody asked for it, and is dropped as any other.
    if (type == MSG_SERVER_ADMIN_REQUEST_ACK && announced > MessageSizeLimits::adminChannel)
        return handlers_.refuseAdminDocument(announced);
    if (police_.mayShow() && type == MSG_SERVER_ADMIN_REQUEST_ACK) {
        // Nobody asked for it (Configure in the server's properties asks): a server may not make the client
        // take in a large document unasked.
        const PeerIdentity server = peer_->identity();
        PeerLog::error("(ProtocolHandler) connection %u: the server %s (%s:%d) sent an administration document "
                       "that nobody asked for, %u bytes: it was left unread and the link is kept (%s of %u data "
                       "bytes left unread: more than such a message carries unasked)",
                       unsigned(id()), server.serverName.empty() ? server.serverSerial : server.serverName,
                       server.host, server.port, unsigned(announced), Message::typeName(type), unsigned(announced));
    } else if (police_.mayShow()) {
        PeerLog::error("(ProtocolHandler) connection %u: %s of %u data bytes left unread: more than such a message "
                       "carries",
                       unsigned(id()), Message::typeName(type), unsigned(announced));
    }
    police_.charge(Message::headerSize + size_t(announced));
}

MessagePtr ServerMessageReceiver::decodeQueued(EncodedFramePtr frame) {
    // A type nobody handles is logged and dropped without decoding the rest: a server cannot make this
    // thread fill megabytes for nothing.
    // So is a USB answer for a device not bound through this link, which would be dropped once decoded.
    MSG_HEADER header;
    if (frame->peekHeader(&header)) {
        const bool noHandler = unhandled(header.type);
        const bool unbound = handlers_.isDeviceAnswer(header.type) && !police_.isBound(header.address);
        if (noHandler || unbound) {
            ++received_[header.type];
            noHandler ? logUnhandled(header.type) : handlers_.logNotBound(header.type, header.address);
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

void ServerMessageReceiver::dispatch(MessagePtr message) {
    if (!message) return;
    ++received_[message->type];
    if (handlers_.handles(message->type)) {
        handlers_.handle(std::move(message));
    } else {
        logUnhandled(message->type);
        handlers_.drop(std::move(message));
    }
}

bool ServerMessageReceiver::unhandled(uint8_t type) const {
    return !handlers_.handles(type) && type != MSG_SERVER_PING_ACK && type != MSG_CLIENT_PING;
}

bool ServerMessageReceiver::droppedAtOnce(ReceivedItem& item) {
    if (!item.message || !unhandled(item.message->type) || police_.paused()) return false;
    dispatch(std::move(item.message));
    return true;
}

void ServerMessageReceiver::logUnhandled(uint8_t type) {
    if (police_.mayShow()) PeerLog::error("(QProtocolHandler) no handler function for msg %d", int(type));
}
