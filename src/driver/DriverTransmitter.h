// DriverTransmitter: the sending side of the driver bridge: the transmit thread ("driver-tx") that takes the
// bridge's transmit queue in turns, its transmit buffer, the send of one record on whichever thread holds
// the queue's turn, and the data-path loop's round: while the driver's socket is on the loop and no rest of
// an earlier send is kept, the loop keeps the turn for its round (startRound, joinRound) and sends the
// round's messages at its end without waiting (sendNow); what the socket does not take goes out on the
// transmit thread (a FlushPending record), so a driver that stopped reading never holds the links. Which of
// these routes a message takes, and what keeps their order: DATA-PATH.md.
//
// Ownership: owned by the bridge (OSXClientDriver), which it asks for each record's bookkeeping (Bridge; the
// bridge's DriverRecordKeeper does it); the queue, the user client, the bridge and the loop are not owned and
// outlive it. Owns the transmit thread and its buffer (freed when the thread ends) and the round's messages.
// Threading: start(), running(), waitForEnd() and join() from the thread that owns the channel (the opening
// worker or the main thread); ready/transmit from the holder of the queue's turn (any thread); the round's
// members on the loop thread only; useLoopRounds from the thread that starts or stops the loop's reading.
// Never registered with a socket: the loop calls it only for the end of a round it asked for (atRoundEnd).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "driver/DriverThread.h"
#include "driver/QualifiedMsg.h"
#include "foundation/HandOffQueue.h"
#include "link/DataPathLoop.h"
#include "platform/DriverUserClient.h"

class DriverTransmitter : private DataPathLoop::Client {
public:
    using TxQueue = HandOffQueue<QualifiedMsg>;

    // What the transmitter asks of the bridge for each record before it goes to the driver (the caller's
    // thread, which holds the queue's turn).
    class Bridge {
    public:
        virtual ~Bridge() = default;
        // The "u->d" trace line of a message taken for the driver.
        virtual void traceForDriver(const MSG_HEADER* message) = 0;
        // Bookkeeping of one record before it goes to the driver; false when it must not be sent.
        virtual bool prepareForDriver(QualifiedMsg& record, uint32_t serverAddress) = 0;
        // The device's unbind answer went to the driver: the device is detached.
        virtual void noteDetached(uint32_t serverAddress, uint16_t connectionId) = 0;
        // A record of the queue's bulk lane has gone to the driver (or was dropped).
        virtual void noteBulkSent(uint16_t connectionId) = 0;
    };

    // All not owned: `queue` the bridge's transmit queue, `userClient` the driver channel, `dataLoop`
    // (optional) the loop that may read the driver.
    DriverTransmitter(Bridge& bridge, TxQueue& queue, DriverUserClient& userClient, DataPathLoop* dataLoop);
    ~DriverTransmitter() override;
    DriverTransmitter(const DriverTransmitter&) = delete;
    DriverTransmitter& operator=(const DriverTransmitter&) = delete;

    // The loop that reads the driver (call before start()).
    void useDataLoop(DataPathLoop* loop) { dataLoop = loop; }
    // The loop reads the driver's socket (true): it may send there too. Any thread.
    void useLoopRounds(bool on) { loopSends = on; }

    // Starts the transmit thread with a buffer of `bufferSize` bytes: it sends the hub login first, then
    // the queued records until the queue closes. False when the thread could not start.
    bool start(uint32_t bufferSize);
    bool running() const { return txThread.running(); }
    // Waits for the transmit thread's end; false when `timeout` passed, or when one driver call has taken
    // `stalledCallLimit` (the driver stopped reading).
    bool waitForEnd(std::chrono::milliseconds timeout, std::chrono::milliseconds slice,
                    std::chrono::milliseconds stalledCallLimit);
    void join() { txThread.join(); }

    // Records may be transmitted on the calling thread now (on the loop: only while it may send there and
    // no rest of an earlier send is kept).
    bool ready() const;
    // Sends one record to the driver (or drops it), frees it; true when it was the hub logout, the last
    // record. Holder of the queue's turn only.
    bool transmit(QualifiedMsg record);
    // On the data-path loop: takes `record` into the round when the loop holds the queue's turn for it
    // already (joinRound), or begins a round with the record the queue handed back (startRound). False: not
    // taken (`record` is moved from only when taken); the record goes on as without the loop.
    bool joinRound(QualifiedMsg&& record);
    bool startRound(QualifiedMsg&& record);

private:
    void txThreadRoutine(uint32_t bufferSize);
    // Prepares the round's record as transmit() does and keeps its message for the round's send (loop thread).
    void addToRound(QualifiedMsg record);
    // Sends the round's messages, hands a rest to the transmit thread, gives the turn back (loop thread).
    void endRound();
    void onReadable() override {}
    void onWritable() override {}
    void onRoundEnd() override;
    // True when `message` fits the driver's buffer; else logs that it is dropped.
    bool fitsDriverBuffer(const MSG_HEADER* message) const;
    void sendToDriver(const MSG_HEADER* message, unsigned char* buffer, const DriverBufferRecord& bufferRecord);

    Bridge& bridge;
    TxQueue& txQueue;
    DriverUserClient& userClient;
    DataPathLoop* dataLoop;  // not owned; may be null
    DriverThread txThread;
    std::atomic<bool> txReady{false};  // the transmit buffer is prepared: records may go out on any thread
    unsigned char* txBuffer = nullptr;  // used by the holder of the transmit queue's turn
    DriverBufferRecord txBufferRecord{};
    uint32_t bufferSize = 0;  // of txBuffer; set before the thread starts
    std::atomic<int64_t> txCallSince{0};  // steady-clock ticks when the transmit thread's driver call began; 0 none
    std::atomic<bool> loopSends{false};  // the loop reads the driver's socket: it may send there too
    static constexpr size_t roundByteLimit = 512 * 1024;  // a round's messages beyond this go out at once
    bool roundTurnHeld = false;              // loop thread: it holds the transmit turn for its round
    std::vector<MessagePtr> roundMessages;   // loop thread: prepared, to be sent at the round's end
    std::vector<DriverBufferRecord> roundRecords;
    size_t roundBytes = 0;
};
