// LinkHolds: the bridge's way to each server connection: the connection's sender (LinkSender), asked of
// the server link once per connection and kept, so a message costs no lookup and no lock of the connection
// manager; and where the driver's messages for one connection wait while that connection's transmit
// queue is full, so that the bridge's receive thread goes on reading the driver and serving the devices of
// every other server. A sender whose connection is gone is dropped and the server link asked again (a
// later connection may carry the same id). Its place among the data path's routes: DATA-PATH.md.
//
// send(): while nothing of the connection is held, the message is offered to the connection without
// waiting (sent at once when its link is idle and its socket has room, else queued in its transmit
// queue). When that queue is full, or earlier messages of the connection are still held, the message
// goes to the connection's hold, behind them; the hold's sender (one thread per connection, started with
// its first hold) hands them to the connection in order as room comes. So the order per connection, and
// so per device, is kept, and a link with room costs no hand-over here.
// A hold is bounded in bytes (holdByteLimit, each message counted at least leastHeldBytes, so in number too).
// At the bound, send() waits for room in the hold: the
// driver's one channel is then not read, so every device waits, until the server reads again or the
// connection closes (the ping time-out closes a server that stopped reading). Nothing is dropped while
// the link is alive.
// offer(): as send(), for a receive side that must never wait (an event loop): at the hold's bound the
// message is not taken (Full) and the room notice is called, on a hold's sender thread or the releasing
// thread, once room has come back or the hold has closed; the caller stops reading its channel meanwhile
// and offers the message again then, so the order is kept and nothing is dropped.
// release(): the connection has closed; its sender ends and frees what was held (a message for a closed
// connection has nowhere to go; nothing is logged for it). stop(): every hold, for good.
//
// Ownership: owned by the bridge; owns the holds, the held messages and the senders, which are joined by
// stop() (or, once they have ended after a release, when a later hold is made). The server link is not
// owned and must outlive stop().
// Threading: send(), offer() and serverVersion() on the bridge's receive side only (its thread or the loop): it is the one producer, so
// "nothing held" stays true until it sends, and it alone keeps the senders. release() and stop() from any thread; release() never waits for a sender. A sender
// waits for room in its link at most roomWaitSlice at a time, then looks whether it must stop; stop()
// waits for the senders, so call it after the receive thread has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/DriverServerLink.h"
#include "foundation/HandOffQueue.h"
#include "link/Message.h"

class LinkHolds {
public:
    static constexpr size_t holdByteLimit = 16 * 1024 * 1024;
    static constexpr size_t leastHeldBytes = 1024;  // what a held message counts at least: a few thousand at most
    static constexpr std::chrono::milliseconds roomWaitSlice{100};

    // `serverLink` null: there is no server; send() finds no connection.
    explicit LinkHolds(DriverServerLink* serverLink) : serverLink_(serverLink) {}
    ~LinkHolds() { stop(); }
    LinkHolds(const LinkHolds&) = delete;
    LinkHolds& operator=(const LinkHolds&) = delete;

    // Hands `message` to connection `connectionId`, or holds it for that connection (see above). True: the
    // message is taken (moved from), owned here or by the connection from now on. False: no such
    // connection; the caller keeps the message.
    bool send(uint16_t connectionId, MessagePtr&& message);
    enum class Offer { Taken, NoConnection, Full };
    // As send(), but never waits: Full (the caller keeps the message) when the connection's hold is at its
    // bound; the room notice follows once it has room again. NoConnection: the caller keeps the message.
    // `message` is moved from only when Taken.
    Offer offer(uint16_t connectionId, MessagePtr&& message);
    // Called (from any thread but the caller's of offer) after a Full offer once room has come back; set once,
    // before the first offer(). It must not wait for the offering thread.
    void setRoomNotice(std::function<void()> notice) { roomNotice_ = std::move(notice); }
    // The server version of connection `connectionId` from its login (LinkSender::versionNumber); false when
    // there is no such connection.
    bool serverVersion(uint16_t connectionId, uint32_t* version);
    // The connection has closed: its held messages are freed and its sender ends.
    void release(uint16_t connectionId);
    // Releases every hold and joins every sender; later messages are not held (idempotent).
    void stop();

    // Bytes held for `connectionId` now (tests).
    size_t heldBytes(uint16_t connectionId);
    // Calls of send() that wait for room in the hold of `connectionId` now (tests).
    size_t sendsWaiting(uint16_t connectionId);

private:
    struct Hold {
        Hold(uint16_t id, std::shared_ptr<LinkSender> sender)
            : connectionId(id), link(std::move(sender)), queue(HandOffQueue<MessagePtr>::Limits{holdByteLimit, ~size_t(0), leastHeldBytes}) {}
        const uint16_t connectionId;
        const std::shared_ptr<LinkSender> link;
        HandOffQueue<MessagePtr> queue;  // owns the held messages
        std::atomic<bool> closing{false};
        std::atomic<bool> ended{false};   // the sender has finished
        std::atomic<bool> roomWanted{false};  // an offer found the hold full: tell of the next room
        std::thread sender;
    };

    Hold* find(uint16_t connectionId);
    // The kept sender of the connection, asked of the server link when there is none or the kept one is
    // gone; null when there is no such connection (receive thread).
    const std::shared_ptr<LinkSender>* senderOf(uint16_t connectionId);
    // The connection's hold, made with its sender thread when there is none; null after stop().
    Hold* holdFor(uint16_t connectionId, const std::shared_ptr<LinkSender>& link);
    bool holdMessage(Hold* hold, MessagePtr message);
    // The common part of send() and offer(): `wait` whether a full hold is waited for.
    Offer pass(uint16_t connectionId, MessagePtr&& message, bool wait);
    // Holds `message` unless the hold is at its bound (then Full, the notice asked for, `message` whole).
    Offer offerToHold(Hold* hold, MessagePtr&& message);
    // Calls the room notice when an offer asked for it.
    void noticeRoom(Hold* hold);
    void senderRoutine(Hold* hold);
    // Hands one held message to the connection, waiting for room in slices; frees it when the connection
    // is gone or the hold closes.
    void deliver(Hold* hold, MessagePtr message);
    void close(Hold* hold);
    // Joins and deletes released holds whose sender has ended (mutex_ held).
    void reapLocked();

    DriverServerLink* const serverLink_;
    std::function<void()> roomNotice_;
    std::mutex mutex_;  // guards the maps; never held while a message is sent or a thread joined
    std::unordered_map<uint16_t, std::unique_ptr<Hold>> holds_;  // by connection id
    std::vector<std::unique_ptr<Hold>> released_;                // closed, sender ending or ended
    std::atomic<size_t> holdCount_{0};                           // holds_.size(): the common case skips the lock
    std::unordered_map<uint16_t, std::shared_ptr<LinkSender>> senders_;  // by connection id; receive thread only
    bool stopped_ = false;
};
