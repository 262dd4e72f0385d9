// LinkTransmitter: the sending side of one server link: its transmit queue (bounded in bytes), the transmit
// thread ("link-tx") that takes the queue in turns and sends each turn's messages in one go, the send on the
// calling thread when the link is idle and has room, and the data-path loop's round batch (the messages the
// loop hands over while it holds the queue's turn, sent together when its round ends). Which of these routes
// a message takes, and what keeps their order, is in src/driver/DATA-PATH.md.
//
// Ownership: owned by its Connection; owns the queued messages, the send buffers and the transmit thread,
// which join() ends; the transport, the link's flags and the loop are not owned and outlive it. Whatever is
// still queued at the destruction is freed.
// Threading: start() once (the thread that brings the link up), join() from the connection's close after
// endTransmit(); send/trySendData/endTransmit from any thread (see each). The round batch is the loop
// thread's own; the send buffers belong to whoever holds the queue's turn. Never registered with a socket:
// the loop calls it only for the end of a round it asked for (atRoundEnd).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/HandOffQueue.h"
#include "link/DataPathLoop.h"
#include "link/LinkFlags.h"
#include "link/Message.h"

class Transport;

class LinkTransmitter : private DataPathLoop::Client {
public:
    // USB data waiting to be sent beyond this makes its sender wait (the driver is slowed, not dropped).
    static constexpr size_t queueByteLimit = 4 * 1024 * 1024;
    // Control messages (requests, the login, pings and ping answers) waiting beyond this are dropped: they
    // never wait, and they pile up only while the server reads nothing (it is closed for that at its ping
    // time-out). Every queued message counts at least leastItemBytes, so the queue holds at most a few
    // thousand whatever their sizes.
    static constexpr size_t controlByteLimit = 1024 * 1024;
    static constexpr size_t leastItemBytes = 1024;

    // `transport`, `flags` (txDone) and `dataLoop` (optional) are not owned.
    LinkTransmitter(Transport* transport, LinkFlags* flags, DataPathLoop* dataLoop);
    ~LinkTransmitter() override;
    LinkTransmitter(const LinkTransmitter&) = delete;
    LinkTransmitter& operator=(const LinkTransmitter&) = delete;

    // Starts the transmit thread: the link is up, and USB data may be sent on the thread that hands it in.
    void start();
    // Joins the transmit thread (after endTransmit()); harmless when it never started.
    void join();
    // The loop reads this link (true) or a receive thread does: only in the first case does the loop's
    // round batch the data it hands over. Set before the loop may call in; any thread.
    void useLoopRounds(bool on) { loopRounds.store(on); }

    // Queues `message`; ownership passes in every case. Never waits: control messages keep their place in
    // the order; when `keepAlivesFirst` (the login is answered) pings and ping answers go before queued USB
    // data. A ping or ping answer while one of its kind still waits unsent is dropped: the one waiting says
    // the same. A null message (a builder out of memory) is queued as a stop: the sending ends there.
    // Returns false when the message was dropped because the transmit side has ended or the control
    // messages waiting are at controlByteLimit (one log line a link). Any thread.
    bool send(MessagePtr message, bool keepAlivesFirst);
    enum class DataSend { Taken, NoRoom, Ended };
    // USB data from a thread that must never wait for the server (the driver bridge's): sent on the
    // calling thread only when nothing is queued, the transmit thread is idle and the socket has room for
    // it; else queued, unless the queue holds queueByteLimit bytes for longer than `roomWait`: NoRoom,
    // and the caller keeps `message` (it is moved from only when taken). Taken: queued or sent; Ended: the
    // link has ended and the message was freed. Holds no lock while waiting. Any thread but the main one.
    DataSend trySendData(MessagePtr&& message, std::chrono::milliseconds roomWait);
    // Ends the transmit side: later messages are refused, every thread waiting for room goes on. Any thread.
    void endTransmit();
    // What the messages waiting to be sent count (TxQueue: each at least leastItemBytes). Any thread.
    size_t queuedBytes() const { return txQueue.queuedBytes(); }

private:
    // One item of the transmit queue: a message to send, or the stop that ends the sending.
    struct TxItem {
        enum class Kind : uint8_t { Message, Stop };
        MessagePtr message;  // empty for a stop
        Kind kind = Kind::Message;
    };
    using TxQueue = HandOffQueue<TxItem>;
    // Which keep-alive `message` is (0: a ping, 1: a ping answer), or -1.
    static int keepAliveSlot(const MSG_HEADER* message);
    // The keep-alives of `batch` are no longer waiting: the next of their kind may be queued.
    void noteTaken(const std::vector<TxItem>& batch);
    void txThreadRoutine();
    bool handIn(TxItem item, size_t bytes, TxQueue::Kind kind);
    bool sendHere(MessagePtr message);
    bool sendBatch(std::vector<MessagePtr>* messages);
    // Sends a batch taken with the queue's turn up to a stop (freeing the rest), then gives the turn back;
    // false when the sending is over (a stop, or the link failed).
    bool sendTurnBatch(std::vector<TxItem>* batch);
    void onReadable() override {}
    void onWritable() override {}
    // The loop's round is over: the data messages it handed over while it held the turn go out in one send.
    void onRoundEnd() override;

    Transport* transport;      // not owned
    LinkFlags* flags;          // not owned: txDone
    DataPathLoop* dataLoop;    // not owned; may be null
    TxQueue txQueue{TxQueue::Limits{queueByteLimit, controlByteLimit, leastItemBytes}};  // owns its messages
    std::atomic<bool> keepAliveWaiting[2] = {{false}, {false}};  // a ping, a ping answer queued and not yet taken
    std::atomic<bool> refusalSaid{false};          // the line of a control message over the bound was logged
    std::atomic<bool> txStarted{false};            // the transmit thread runs (the link is up)
    std::atomic<bool> loopRounds{false};           // the loop reads the link: its hand-overs join a round
    std::vector<unsigned char> txFrameBuffer;      // used by the holder of the queue's turn
    std::vector<unsigned char> txBatchBuffer;      // likewise: several frames for one send
    std::vector<MessagePtr> txMessages;            // likewise: the messages of a batch up to its stop
    std::vector<TxItem> roundBatch;  // loop thread: taken this round with the turn held, sent at its end
    size_t roundBatchBytes = 0;
    std::thread txThread;
};
