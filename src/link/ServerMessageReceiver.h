// ServerMessageReceiver: the receive side of one server link's handler. It takes every item the connection
// does not handle itself (a message, a frame left encoded, or the head of a message left unread on the link)
// on a bounded queue of its own and dispatches each by type to the link's ServerMessageHandlers on its own
// receive thread; a frame left encoded is decoded there first, and the keep-alive messages go back to the
// connection through the ProtocolPeer. A message of a type nobody handles is counted, logged and charged as a
// drop by the thread that hands it in, never queued ahead of what came after it (unless the link is paused).
// Before and after each item it asks the link's LinkPolice (the pause of a link whose drop budget is spent,
// the admission of the data-path loop's items, the lines a server causes).
//
// Order: whatever a link hands in is handled in the order it came. An item is handled on the handing
// thread only when nothing waits ahead of it in the queue, so a USB answer that comes after a bind answer
// waits behind it: the driver sink gets the bind answer (the device's attach) before any answer for the
// device, and the unbind answer (its detach) after every answer that came before it. From the data-path loop
// only the server's USB answers of up to quickBytes are handled there (their handlers hand them to the driver
// sink and post nothing); records, notices, bind and unbind answers, everything larger and every frame left
// encoded go to the receive thread.
//
// Ownership: one per link, owned by its ProtocolHandler; `peer`, `police` and `handlers` (not owned) outlive
// it. It owns its receive thread (started by start(), ended by stop() and joined by waitForShutdown() or the
// destructor) and the queued items, freed when it is destroyed.
// Threading: handleItem() from a link's own reader (a traffic thread that may wait), offer() from the
// data-path loop, stop(), receivedCount() and waitForShutdown() from any thread; dispatch() on the thread
// that handles messages (the receive thread, tests and fuzzers).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/HandOffQueue.h"
#include "link/Message.h"
#include "link/ReceivedItem.h"
#include "link/TurnRules.h"

class LinkPolice;
class ProtocolPeer;
class ServerMessageHandlers;

class ServerMessageReceiver {
public:
    // Bytes of items waiting for the receive thread (frames left encoded count with their decoded size, a
    // message at least leastQueuedBytes, so that small ones, such as device records, also hold at most a few
    // thousand); beyond this the link's receive thread waits, and the data-path loop stops reading the link.
    static constexpr size_t rxQueueByteLimit = 4 * 1024 * 1024;
    static constexpr size_t leastQueuedBytes = 1024;
    // The largest USB answer the data-path loop hands to the driver sink itself (the loop's TurnRules);
    // larger ones go through the receive thread.
    static constexpr size_t quickBytes = TurnRules{}.quickBytes;

    ServerMessageReceiver(ProtocolPeer* peer, LinkPolice& police, ServerMessageHandlers& handlers);
    ~ServerMessageReceiver();
    ServerMessageReceiver(const ServerMessageReceiver&) = delete;
    ServerMessageReceiver& operator=(const ServerMessageReceiver&) = delete;

    // Starts the receive thread. Once.
    void start();
    // Hands `item` to the receive thread (empty: nothing), from a link's own reader: when nothing is queued
    // and the receive thread is idle, the item is handled at once on the calling thread (in order all the
    // same). While rxQueueByteLimit bytes are queued the caller waits for room, or for the stop. Ownership
    // passes in every case (freed when the receiver has stopped).
    void handleItem(ReceivedItem item);
    enum class Offer { Taken, NoRoom };
    // For a reader that must never wait (the data-path loop): as handleItem(), but when the queue is full
    // the item is not taken (NoRoom: the caller keeps it, whole; it is moved from only when Taken), and the
    // peer hears once room comes (ProtocolPeer::handlerHasRoom). Only a USB answer of at most quickBytes is
    // handled on the calling thread.
    Offer offer(ReceivedItem&& item);
    // Queues the stop behind what was handed in before: the receive thread handles those, frees whatever
    // comes later, and ends. Only the first call queues it.
    void stop();
    // Waits up to `timeout` for the receive thread to end after the stop, and joins it; true when it has ended.
    bool waitForShutdown(std::chrono::milliseconds timeout);
    // Joins the receive thread (after stop()); nothing when it is not running.
    void join();
    // Handles one message now, on the calling thread, as the receive thread does with each queued message
    // (ownership passes).
    void dispatch(MessagePtr message);
    // Messages of `type` taken off the queue so far (handled or dropped, left-behind ones included).
    unsigned long receivedCount(uint8_t type) const { return received_[type].load(); }

private:
    using RxQueue = HandOffQueue<ReceivedItem>;

    void rxThreadRoutine();
    // Handles one queued item: decodes a frame left encoded first.
    void handleQueued(ReceivedItem item);
    // A message left behind on the link (over the size its type may carry): an administration document is
    // refused to the dialog with the size it announced; any other is logged (within the line budget) and
    // counted as a drop of what it announced.
    void handleLeftBehind(ReceivedItem item);
    // The message of a frame left encoded; empty when its type has no handler (logged as dispatch logs it,
    // the rest not decoded) or it does not decode (logged; the link is closed and nothing of it is handled
    // any more).
    MessagePtr decodeQueued(EncodedFramePtr frame);
    // What `item` counts in the queue (see rxQueueByteLimit).
    static size_t queuedBytes(const ReceivedItem& item);
    // True when a message of this type and size may be handled by a reader that must never wait.
    bool quick(const MSG_HEADER* message) const;
    // True for a message type that nobody handles (the keep-alive's are the connection's).
    bool unhandled(uint8_t type) const;
    // A message of a type nobody handles is only counted, logged and charged (none of which waits): the reader
    // that hands it in does that at once, while the link is not paused, instead of queueing it for the receive
    // thread, so that it never holds up what came after it. True when `item` was such a message (taken out
    // of `item` and freed).
    bool droppedAtOnce(ReceivedItem& item);
    // The line of a message whose type has no handler (within the line budget).
    void logUnhandled(uint8_t type);
    uint16_t id() const;

    ProtocolPeer* peer_;               // not owned
    LinkPolice& police_;               // not owned
    ServerMessageHandlers& handlers_;  // not owned
    RxQueue rxQueue_{rxQueueByteLimit};  // owns its items; ends at a stop item (stop())
    bool streamBroken_ = false;          // receive thread: a frame did not decode; nothing more is handled
    std::atomic<bool> stopQueued_{false};
    std::mutex rxMutex_;
    std::condition_variable rxEnded_;  // the receive thread ended
    bool rxDone_ = false;
    std::thread rxThread_;
    std::array<std::atomic<unsigned long>, 256> received_{};
};
