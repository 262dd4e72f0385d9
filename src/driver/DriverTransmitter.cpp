#include "driver/DriverTransmitter.h"

#include <cstdlib>
#include <cstring>

#include <wx/log.h>

#include "driver/ClientDriver.h"
#include "driver/DriverStatus.h"
#include "link/LargeBlockPool.h"

using DriverStatus::machCode;
using DriverStatus::machSub;
using DriverStatus::machSystem;

namespace {

constexpr size_t txBatchBytes = 256 * 1024;  // records the transmit thread takes off the queue in one turn

// The log line of a send to the driver that failed.
void logTxError(int32_t rc) {
    wxLogError("Driver tx error system=%02x sub=%04x code=%04x", machSystem(rc), machSub(rc), machCode(rc));
}

}  // namespace

DriverTransmitter::DriverTransmitter(Bridge& bridge, TxQueue& queue, DriverUserClient& userClient,
                                     DataPathLoop* dataLoop)
    : bridge(bridge), txQueue(queue), userClient(userClient), dataLoop(dataLoop) {}

DriverTransmitter::~DriverTransmitter() = default;  // the round's messages are freed with it

bool DriverTransmitter::start(uint32_t size) {
    bufferSize = size;
    return txThread.start(ThreadRole::DriverTransmit, [this, size] { txThreadRoutine(size); });
}

bool DriverTransmitter::waitForEnd(std::chrono::milliseconds timeout, std::chrono::milliseconds slice,
                                   std::chrono::milliseconds stalledCallLimit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!txThread.waitEnded(slice)) {
        const Clock::time_point now = Clock::now();
        const int64_t since = txCallSince.load();
        if (now >= deadline) return false;
        if (since != 0 && now - Clock::time_point(Clock::duration(since)) >= stalledCallLimit) return false;
    }
    return true;
}

// ---- transmit thread --------------------------------------------------------------------------------------

void DriverTransmitter::txThreadRoutine(uint32_t bufferSize) {
    txBuffer = static_cast<unsigned char*>(malloc(bufferSize));
    txBufferRecord = DriverBufferRecord::of(txBuffer, bufferSize);
    const int32_t prepared = txBuffer ? userClient.callMethod(DRIVER_PREPARE_TX, &txBufferRecord) : DRIVER_ERROR;
    if (prepared != DRIVER_SUCCESS) {
        wxLogError("Error %08x preparing tx memory", uint32_t(prepared));
        txQueue.close();
        free(txBuffer);
        txBuffer = nullptr;
        return;
    }
    // The hub login goes out first, before anything queued while the bridge opened; only then may records go
    // out on the threads that hand them in.
    if (const MessagePtr login = ClientDriver::generateHubLoginMsg()) sendToDriver(login.get(), txBuffer, txBufferRecord);
    txReady = true;
    std::vector<QualifiedMsg> batch;
    while (txQueue.takeTurn(&batch, txBatchBytes)) {
        bool last = false;
        for (QualifiedMsg& record : batch)
            if (!last) last = transmit(std::move(record));
        batch.clear();  // frees what came after the last
        if (last) txQueue.close();
        txQueue.endTurn();
    }
    // Closed: after the hub logout, or by an abort; a traffic thread may still be sending its record.
    txReady = false;
    txQueue.awaitNoTurn();
    userClient.callMethod(DRIVER_RELEASE_TX, nullptr);
    free(txBuffer);
    txBuffer = nullptr;
}

bool DriverTransmitter::ready() const {
    if (!txReady.load()) return false;
    if (!dataLoop || !dataLoop->onLoopThread()) return true;
    return loopSends.load() && !userClient.sendPending();
}

bool DriverTransmitter::transmit(QualifiedMsg record) {
    if (record.kind == QualifiedMsg::Kind::FlushPending) {  // the rest of a send from the loop
        txCallSince = std::chrono::steady_clock::now().time_since_epoch().count();
        const int32_t rc = userClient.flushPending();
        txCallSince = 0;
        if (rc != DRIVER_SUCCESS) logTxError(rc);
        return false;
    }
    const MSG_HEADER* message = record.msg.get();
    bridge.traceForDriver(message);
    const uint8_t type = message->type;
    const uint32_t serverAddress = message->address;
    if (bridge.prepareForDriver(record, serverAddress)) {
        sendToDriver(message, txBuffer, txBufferRecord);
        if (type == MSG_DEVICE_UNBIND_ACK) bridge.noteDetached(serverAddress, record.connectionId);
    }
    if (dataLoop && dataLoop->blocks())
        dataLoop->blocks()->giveBack(std::move(record.msg));  // a large answer's block serves the next one
    if (record.inBulkLane) bridge.noteBulkSent(record.connectionId);
    if (type != MSG_HUB_LOGOUT) return false;
    txReady = false;
    return true;
}

bool DriverTransmitter::fitsDriverBuffer(const MSG_HEADER* message) const {
    const uint64_t total = Message::totalSize(message);
    if (total <= bufferSize) return true;
    wxLogError("Message %d of %llu bytes is larger than the driver buffer; dropped", message->type,
               static_cast<unsigned long long>(total));
    return false;
}

void DriverTransmitter::sendToDriver(const MSG_HEADER* message, unsigned char* buffer, const DriverBufferRecord& bufferRecord) {
    if (!fitsDriverBuffer(message)) return;
    // A channel that reads the message where it is takes it from there: a large answer is not copied again.
    const size_t total = static_cast<size_t>(Message::totalSize(message));
    const bool inPlace = userClient.sendsFromAnyBuffer();
    if (!inPlace) memcpy(buffer, message, total);
    const DriverBufferRecord inPlaceRecord = DriverBufferRecord::of(message, uint32_t(total));
    txCallSince = std::chrono::steady_clock::now().time_since_epoch().count();
    const int32_t rc = userClient.callMethod(DRIVER_TX_MESSAGE, inPlace ? &inPlaceRecord : &bufferRecord);
    txCallSince = 0;
    if (rc != DRIVER_SUCCESS) logTxError(rc);
}

// ---- the loop's round ---------------------------------------------------------------------------------------

bool DriverTransmitter::joinRound(QualifiedMsg&& record) {
    // The flag is the loop thread's own: read only there.
    if (!dataLoop || !dataLoop->onLoopThread() || !roundTurnHeld) return false;
    addToRound(std::move(record));
    return true;
}

bool DriverTransmitter::startRound(QualifiedMsg&& record) {
    if (!dataLoop || !dataLoop->onLoopThread() || !loopSends.load() || record.msg->type == MSG_HUB_LOGOUT)
        return false;
    roundTurnHeld = true;
    dataLoop->atRoundEnd(this);
    addToRound(std::move(record));
    return true;
}

void DriverTransmitter::addToRound(QualifiedMsg record) {
    const MSG_HEADER* message = record.msg.get();
    bridge.traceForDriver(message);
    const uint8_t type = message->type;
    const uint32_t serverAddress = message->address;
    if (bridge.prepareForDriver(record, serverAddress)) {
        if (fitsDriverBuffer(message)) {
            roundBytes += size_t(Message::totalSize(message));
            roundMessages.push_back(std::move(record.msg));  // the round owns it now
        }
        if (type == MSG_DEVICE_UNBIND_ACK) bridge.noteDetached(serverAddress, record.connectionId);
    }
    record.msg.reset();
    if (roundMessages.size() >= DriverUserClient::maxSendNowMessages || roundBytes >= roundByteLimit) endRound();
}

void DriverTransmitter::onRoundEnd() {
    if (roundTurnHeld) endRound();
}

void DriverTransmitter::endRound() {
    roundRecords.clear();
    for (const MessagePtr& message : roundMessages)
        roundRecords.push_back(DriverBufferRecord::of(message.get(), uint32_t(Message::totalSize(message))));
    const int32_t rc =
        roundRecords.empty() ? DRIVER_SUCCESS : userClient.sendNow(roundRecords.data(), roundRecords.size());
    if (rc == DRIVER_PENDING) {
        // Before anything queued meanwhile: the transmit thread takes it once the turn is given back.
        QualifiedMsg unused;
        txQueue.handIn(QualifiedMsg::flushPending(), 0, TxQueue::Kind::Urgent, false, &unused);  // refused: freed
    } else if (rc == DRIVER_NOT_READY) {  // a control call holds the channel for a moment: send as the thread does
        for (const MessagePtr& message : roundMessages) sendToDriver(message.get(), txBuffer, txBufferRecord);
    } else if (rc != DRIVER_SUCCESS) {
        logTxError(rc);
    }
    if (dataLoop && dataLoop->blocks())
        for (MessagePtr& message : roundMessages) dataLoop->blocks()->giveBack(std::move(message));
    roundMessages.clear();
    roundBytes = 0;
    roundTurnHeld = false;
    txQueue.endTurn();
}
