#include "link/LinkTransmitter.h"

#include <wx/log.h>

#include "foundation/PeerLog.h"
#include "foundation/ThreadName.h"
#include "link/LargeBlockPool.h"
#include "link/Transport.h"

namespace {
constexpr size_t kTxBatchBytes = 256 * 1024;  // what one turn of the transmit thread takes at most
constexpr size_t kFramePrefixBytes = 8;  // what the framing adds before each message

// Pings and ping answers may go before queued USB data: a busy link is not taken for a silent one.
bool isKeepAlive(const MSG_HEADER* message) {
    return message && (message->type == MSG_SERVER_PING || message->type == MSG_CLIENT_PING_ACK);
}
}  // namespace

LinkTransmitter::LinkTransmitter(Transport* transport, LinkFlags* flags, DataPathLoop* dataLoop)
    : transport(transport), flags(flags), dataLoop(dataLoop) {}

LinkTransmitter::~LinkTransmitter() {
    txQueue.close();
    join();
    txQueue.takeAll();  // what is still queued is freed
}

void LinkTransmitter::start() {
    txThread = ThreadName::start(ThreadRole::LinkTransmit, &LinkTransmitter::txThreadRoutine, this);
    txStarted = true;  // the link is up: USB data may be sent on the thread that hands it in
}

void LinkTransmitter::join() {
    if (txThread.joinable()) txThread.join();
}

int LinkTransmitter::keepAliveSlot(const MSG_HEADER* message) {
    if (!message) return -1;
    return message->type == MSG_SERVER_PING ? 0 : message->type == MSG_CLIENT_PING_ACK ? 1 : -1;
}

bool LinkTransmitter::send(MessagePtr message, bool keepAlivesFirst) {
    // A message that could not be built takes its place as a stop: what follows it is never sent without it.
    if (!message) return handIn(TxItem{nullptr, TxItem::Kind::Stop}, 0, TxQueue::Kind::Control);
    // One keep-alive of a kind waiting is enough: a server that pings without reading gets no pile of answers.
    const int slot = keepAliveSlot(message.get());
    if (slot >= 0 && keepAliveWaiting[slot].exchange(true)) return true;  // freed: the one waiting says it
    const bool urgent = isKeepAlive(message.get()) && keepAlivesFirst;
    const size_t bytes = size_t(Message::totalSize(message.get()));
    const bool queued = handIn(TxItem{std::move(message)}, bytes,
                               urgent ? TxQueue::Kind::Urgent : TxQueue::Kind::Control);
    if (!queued && slot >= 0) keepAliveWaiting[slot] = false;
    return queued;
}

void LinkTransmitter::noteTaken(const std::vector<TxItem>& batch) {
    for (const TxItem& item : batch) {
        const int slot = keepAliveSlot(item.message.get());
        if (slot >= 0) keepAliveWaiting[slot] = false;
    }
}

LinkTransmitter::DataSend LinkTransmitter::trySendData(MessagePtr&& message, std::chrono::milliseconds roomWait) {
    if (!message) return DataSend::Taken;
    TxItem here;
    const size_t bytes = size_t(Message::totalSize(message.get()));
    const bool mayProcessHere = txStarted.load() && transport->hasSendRoom(bytes + kFramePrefixBytes);
    TxItem item{std::move(message)};
    switch (txQueue.tryHandIn(std::move(item), bytes, mayProcessHere, &here, roomWait)) {
        case TxQueue::TryResult::Full:
            message = std::move(item.message);  // not taken: the caller keeps it
            return DataSend::NoRoom;
        case TxQueue::TryResult::Queued:
            return DataSend::Taken;
        case TxQueue::TryResult::Closed:  // freed with `item`
            return DataSend::Ended;
        case TxQueue::TryResult::ProcessHere:
            break;
    }
    if (loopRounds.load() && dataLoop->onLoopThread()) {
        // The loop keeps the turn for the rest of its round: what it hands over meanwhile is queued behind
        // this message, and all of it goes out in one send at the round's end (onRoundEnd).
        if (roundBatch.empty()) dataLoop->atRoundEnd(this);
        roundBatch.push_back(std::move(here));
        roundBatchBytes += bytes;
        return DataSend::Taken;
    }
    return sendHere(std::move(here.message)) ? DataSend::Taken : DataSend::Ended;
}

void LinkTransmitter::onRoundEnd() {
    std::vector<TxItem> batch;
    batch.swap(roundBatch);
    // What was queued behind the round's first message joins it while the socket surely has room for it all.
    if (transport->hasSendRoom(roundBatchBytes + kTxBatchBytes + kFramePrefixBytes)) txQueue.takeMore(&batch, kTxBatchBytes);
    roundBatchBytes = 0;
    if (!sendTurnBatch(&batch)) endTransmit();
}

bool LinkTransmitter::sendTurnBatch(std::vector<TxItem>* batch) {
    noteTaken(*batch);
    // A stop ends the sending; what was queued after it is not sent.
    bool stop = false;
    for (TxItem& item : *batch) {
        stop = stop || item.kind == TxItem::Kind::Stop;
        if (!stop) txMessages.push_back(std::move(item.message));
    }
    batch->clear();  // frees what came after a stop
    const bool sent = txMessages.empty() || sendBatch(&txMessages);
    txQueue.endTurn();
    return sent && !stop;
}

// Control messages are never sent on the calling thread: the transmit thread takes them in order.
bool LinkTransmitter::handIn(TxItem item, size_t bytes, TxQueue::Kind kind) {
    TxItem unused;
    const TxQueue::Result result = txQueue.handIn(std::move(item), bytes, kind, false, &unused);
    if (result == TxQueue::Result::Queued) return true;
    // Closed: the transmit side has ended. Refused: the control messages waiting are at their bound, which
    // only a server that reads nothing makes them reach.
    if (result == TxQueue::Result::Refused && !refusalSaid.exchange(true))
        PeerLog::warning("Connection %d: the server reads nothing of what the client sends; %s and later control "
                     "messages over %zu KiB waiting are dropped",
                     int(flags->connectionId), Message::typeName(item.message->type), controlByteLimit / 1024);
    return false;  // `item` is freed
}

// Sends `message` with the queue's turn held, then gives the turn back; ends the transmit side when the
// link failed.
bool LinkTransmitter::sendHere(MessagePtr message) {
    std::vector<MessagePtr> one;
    one.push_back(std::move(message));
    const bool sent = sendBatch(&one);
    txQueue.endTurn();
    if (!sent) endTransmit();
    return sent;
}

// Frames and sends the messages in one go; frees them. False when the link failed.
bool LinkTransmitter::sendBatch(std::vector<MessagePtr>* messages) {
    const bool sent = transport->sendMsgs(messages, &txFrameBuffer, &txBatchBuffer);
    if (LargeBlockPool* blocks = dataLoop ? dataLoop->blocks() : nullptr)
        for (MessagePtr& message : *messages) blocks->giveBack(std::move(message));  // large: reused
    messages->clear();
    return sent;
}

// The transmit side is over: later messages are refused and every thread waiting for room is released.
void LinkTransmitter::endTransmit() {
    flags->txDone = true;
    txQueue.close();
}

void LinkTransmitter::txThreadRoutine() {
    std::vector<TxItem> batch;
    while (txQueue.takeTurn(&batch, kTxBatchBytes))
        if (!sendTurnBatch(&batch)) break;
    endTransmit();
}
