/*
 * Takes the driver's messages on one of two routes and hands each one to the sink. start() uses
 * the data-path loop when it runs and the channel offers a socket; otherwise, or when the loop
 * refuses the socket, a receive thread blocks on DRIVER_RX_MESSAGE. Both routes first give the
 * driver a receive buffer, copy each message out in receiveOne, and end by calling
 * sink.receiveEnded. stop() undoes whichever route ran and frees the buffer.
 */
#include "driver/DriverReceiver.h"

#include <cstdlib>
#include <cstring>

#include <wx/log.h>

#include "driver/DriverStatus.h"
#include "link/LargeBlockPool.h"

using DriverStatus::machCode;
using DriverStatus::machSub;
using DriverStatus::machSystem;

namespace {

constexpr uint32_t dataLenOffset = 29;
const std::chrono::seconds rxEndTimeout(2);

}  // namespace

void DriverReceiver::useDataLoop(DataPathLoop* loop) {
    dataLoop = loop;
    // A null loop leaves loopRxBlocks without a pool, so large messages fall back to an ordinary
    // copy.
    loopRxBlocks.usePool(loop ? loop->blocks() : nullptr);
}

bool DriverReceiver::prepareBuffer() {
    // calloc starts the header cleared, as receiveOne leaves it after each message.
    rxBuffer = static_cast<unsigned char*>(calloc(1, bufferSize));
    rxRecord = DriverBufferRecord::of(rxBuffer, bufferSize);
    // A failed allocation skips the driver call and counts as DRIVER_ERROR, so both failures take
    // the same log-and-free path.
    const int32_t prepared = rxBuffer ? userClient.callMethod(DRIVER_PREPARE_RX, &rxRecord) : DRIVER_ERROR;
    if (prepared == DRIVER_SUCCESS) return true;
    wxLogError("Error %08x preparing rx memory", uint32_t(prepared));
    freeBuffer();
    return false;
}

void DriverReceiver::freeBuffer() {
    free(rxBuffer);
    rxBuffer = nullptr;
}

bool DriverReceiver::start(uint32_t size) {
    bufferSize = size;
    const int fd = dataLoop && dataLoop->running() ? userClient.loopSocket() : -1;
    if (fd < 0) return rxThread.start(ThreadRole::DriverReceive, [this] { rxThreadRoutine(); });
    // Loop route: the buffer is prepared here on the starting thread, because no routine of its
    // own runs first.
    if (!prepareBuffer()) {
        sink.receiveEnded();
        return true;  // as a receive thread that ended at once: the hub login is not answered
    }
    loopReceiveEnded = false;
    // Set before the socket joins the loop, which may start reading as soon as add succeeds.
    sink.loopReceiving(true);
    loopFd = fd;
    userClient.receiveLargeInto(&loopRxBlocks);
    if (dataLoop->add(fd, this)) return true;
    // The loop refused the socket: undo the steps in reverse and give the buffer back; the thread
    // then prepares a buffer of its own.
    userClient.receiveLargeInto(nullptr);
    sink.loopReceiving(false);
    loopFd = -1;
    userClient.callMethod(DRIVER_RELEASE_RX, nullptr);
    freeBuffer();
    return rxThread.start(ThreadRole::DriverReceive, [this] { rxThreadRoutine(); });
}

void DriverReceiver::stop() {
    if (rxThread.running()) {
        // The thread gets rxEndTimeout (2 s) to notice `stopping`; if it is still blocked in the
        // driver call, interruptReceive wakes it so join cannot hang.
        if (!rxThread.waitEnded(rxEndTimeout)) userClient.interruptReceive();
        rxThread.join();
    }
    // loopFd is only set on the loop route, so a thread-only run ends here.
    if (loopFd < 0) return;
    dataLoop->remove(loopFd);  // returns once the loop has left this receiver
    loopFd = -1;
    userClient.receiveLargeInto(nullptr);
    loopRxBlocks.drop();
    if (userClient.isOpen()) userClient.callMethod(DRIVER_RELEASE_RX, nullptr);
    freeBuffer();
}

void DriverReceiver::resume() { dataLoop->resume(this); }

// ---- receive thread ---------------------------------------------------------------------------------------

void DriverReceiver::rxThreadRoutine() {
    if (!prepareBuffer()) {
        sink.receiveEnded();
        return;
    }
    // Never reset on success, so it counts every error over the thread's life; overruns are not
    // counted.
    int failures = 0;
    while (!stopping) {
        const int32_t rc = userClient.callMethod(DRIVER_RX_MESSAGE, &rxRecord);
        if (rc == DRIVER_SUCCESS) {
            receiveOne(rxBuffer);
            continue;
        }
        if (stopping) break;
        // Clears the stale length so a partly written header is not read as the next message.
        memset(rxBuffer, 0, Message::headerSize);
        if (rc == DRIVER_OVERRUN) {
            wxLogError("A driver message larger than the %u-byte receive buffer was dropped", bufferSize);
            continue;
        }
        wxLogError("Driver rx error system=%02x sub=%04x code=%04x", machSystem(rc), machSub(rc), machCode(rc));
        if (++failures > maxRxFailures) break;
    }
    userClient.callMethod(DRIVER_RELEASE_RX, nullptr);
    freeBuffer();
    sink.receiveEnded();
}

// ---- the loop -----------------------------------------------------------------------------------------------

void DriverReceiver::onReadable() {
    // Set by endLoopReceive; readiness reported after that is ignored.
    if (loopReceiveEnded) return;
    TurnBudget budget = dataLoop->turnBudget(dataLoop->rules().driverTurn);
    if (sink.stallCleared()) readLoopTurn(budget);  // else its hold is still full: unread until room comes
    dataLoop->chargeTurn(budget);
}

void DriverReceiver::readLoopTurn(TurnBudget& budget) {
    while (!stopping) {
        const int32_t rc = userClient.receiveNow(&rxRecord);
        if (rc == DRIVER_SUCCESS) {
            // Each message costs the budget one item, whatever its size.
            budget.spendItem(0);
            if (MessagePtr large = loopRxBlocks.takeFilled())
                sink.received(std::move(large));  // received in place: no copy
            else
                receiveOne(rxBuffer);
            // The kept-back message stops reading; resume() brings the loop back once the hold has
            // room.
            if (sink.stalled()) return;
            if (budget.spent()) {
                dataLoop->resume(this);  // on after the links have had their turn
                return;
            }
            continue;
        }
        // Nothing more has arrived: the turn ends with the channel drained.
        if (rc == DRIVER_NOT_READY) {
            budget.markEmptied();
            return;
        }
        if (rc == DRIVER_OVERRUN) {
            wxLogError("A driver message larger than the %u-byte receive buffer was dropped", bufferSize);
            continue;
        }
        // Any other status, or stopping, ends the loop's receive side for good.
        if (!stopping)
            wxLogError("Driver rx error system=%02x sub=%04x code=%04x", machSystem(rc), machSub(rc), machCode(rc));
        break;
    }
    endLoopReceive();
}

void DriverReceiver::endLoopReceive() {
    loopReceiveEnded = true;
    dataLoop->remove(loopFd);  // on the loop thread: at once
    sink.receiveEnded();
}

void DriverReceiver::receiveOne(unsigned char* buffer) {
    uint32_t dataLen = 0;
    // memcpy reads the length without relying on the buffer's alignment.
    memcpy(&dataLen, buffer + dataLenOffset, sizeof dataLen);
    // Widened to 64 bits: a claimed dataLen of 0xFFFFFFFF would otherwise wrap past zero and pass
    // the size check.
    const uint64_t total = Message::headerSize + uint64_t(dataLen);
    if (total > bufferSize) {
        wxLogError("A driver message claims %u data bytes, more than the receive buffer holds; dropped", dataLen);
        memset(buffer, 0, Message::headerSize);
        return;
    }
    // A large request's block comes from the pool of large blocks (pages in memory already, not faulted in).
    LargeBlockPool* const blocks = dataLoop ? dataLoop->blocks() : nullptr;
    // Messages of at least smallestKept bytes use a pooled block; smaller ones are sized from the
    // type byte and dataLen.
    MessagePtr message = blocks && total >= blocks->smallestKept() ? Message::fromBlock(blocks->take(size_t(total)))
                                                                    : Message::allocate(buffer[0], dataLen);
    if (!message) {
        wxLogError("Out of memory for a driver message of %u bytes; dropped", dataLen);
        memset(buffer, 0, Message::headerSize);
        return;
    }
    memcpy(message.get(), buffer, static_cast<size_t>(total));
    memset(buffer, 0, Message::headerSize);  // the next receive writes what it gives
    sink.received(std::move(message));
}
