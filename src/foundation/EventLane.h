// EventLane: one link's events to the main thread, in the order they were posted, bounded, and handed to the
// main thread a few at a time. The events wait in the lane rather than in the application's queue, and the
// lane has one call queued on the main thread at a time (its turn): a turn delivers at most Limits::perTurn
// events, and no more once it has taken Limits::turnTime, then the next turn comes behind whatever was queued
// meanwhile (other lanes' turns, commands, timers). So however many links flood the main thread, what else
// it has to do waits for about one turn of each, and no link's events take more of the main thread than
// another's.
//
// A record that says only what one thing is now (a device's record) takes the place of the record of the same
// thing still waiting, when both are of the same kind and nothing but such records was posted after the
// waiting one: a flood of them then costs the main thread one delivery per change of kind it can take, and
// no change that a receiver acts on is lost (the kind says what must not be: for a device, its state and
// whether this client uses it).
//
// Bounded: at most Limits::waiting events wait, and at most Limits::perTurn records take a waiting one's place
// between two turns. A post beyond either waits, on the poster's thread (a link's: its peer is slowed down by
// its own connection), until the next turn; it is refused when that does not come within Limits::patience
// (counted as PostPatience counts it: the time the poster was awake to wait, so a client frozen longer does
// not refuse its posts on waking, and the lane is looked at once more before a refusal), or once the lane is
// stopped. So a poster of records is held to about twice the pace at which the main thread
// takes its lane's events, whether or not its records replace each other.
//
// Every event is delivered as the application's queue delivers it (Bus::deliverNow), with its id and its
// payload, to the receivers in their order. close() hands what still waits to the application's queue, in
// order, so that it is delivered before anything posted after the close (a connection's closed state).
//
// Ownership: shared: a queued turn holds a weak reference, so the owner may let the lane go at any time.
// Threading: post*, stop(), close() and waiting() from any thread (one mutex); turns on the main thread,
// where a receiver may run a nested event loop (a modal box): the next turn is queued before each delivery,
// so the lane's later events still come, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/EventBus.h"

class EventLane : public std::enable_shared_from_this<EventLane> {
public:
    struct Limits {
        size_t waiting;                       // events waiting at most
        size_t perTurn;                       // events one turn delivers at most
        std::chrono::microseconds turnTime;   // a turn delivers no more once it has taken this long
        std::chrono::milliseconds patience;   // how long a post waits for room before it is refused
    };
    // A server link: 1,024 events (a few thousand device records' worth of memory), 32 a turn or 1 ms of the
    // main thread, 2 s of patience (then the link is closed).
    static constexpr Limits serverLink{1024, 32, std::chrono::microseconds(1000), std::chrono::seconds(2)};

    // What a record is the latest of (`slot`: a device) and its kind (see above).
    struct Latest {
        uint64_t slot;
        uint64_t kind;
    };

    // What became of a post.
    enum class Posted {
        Queued,    // it waits for the main thread
        Replaced,  // it took the place of a waiting record, which the main thread will never see
        Refused,   // no room came in time, or the lane is stopped: dropped
    };

    static std::shared_ptr<EventLane> create(const Limits& limits = serverLink);
    ~EventLane();

    // Posts a record (copied into the event) as Bus::post does. False when refused: no room came in time,
    // or the lane is stopped; the event is then dropped.
    template <int Id>
    bool post(const Bus::PayloadOf<Id>& payload) {
        return add(recordEvent<Id>(payload), nullptr) != Posted::Refused;
    }
    // As post(), for a record that may take the place of a waiting one of the same slot and kind.
    template <int Id>
    Posted postLatest(const Bus::PayloadOf<Id>& payload, const Latest& latest) {
        return add(recordEvent<Id>(payload), &latest);
    }
    // Posts a text (and a number in the event's integer) as Bus::postText does.
    template <int Id>
    bool postText(const wxString& text, int number = 0) {
        static_assert(std::is_same<Bus::PayloadOf<Id>, TextPayload>::value, "this id does not carry text");
        auto event = std::make_unique<wxThreadEvent>(wxEVT_THREAD, Id);
        event->SetString(text);
        event->SetInt(number);
        return add(std::move(event), nullptr) != Posted::Refused;
    }

    // Refuses every later post at once and ends the waits for room; what waits is still delivered.
    void stop();
    // Stops, and hands what still waits to the application's queue in order. Safe to call more than once.
    void close();
    // Events waiting (not yet taken by a turn).
    size_t waiting() const;

private:
    explicit EventLane(const Limits& limits) : limits_(limits) {}

    template <int Id>
    static std::unique_ptr<wxThreadEvent> recordEvent(const Bus::PayloadOf<Id>& payload) {
        static_assert(Bus::carriesRecord<Id>(), "this id carries no record");
        auto event = std::make_unique<wxThreadEvent>(wxEVT_THREAD, Id);
        event->SetPayload(payload);
        return event;
    }

    struct Entry {
        std::unique_ptr<wxThreadEvent> event;
        bool latest;
        uint64_t slot;
    };
    struct Waiting {
        uint64_t seq;
        uint64_t kind;
    };

    Posted add(std::unique_ptr<wxThreadEvent> event, const Latest* latest);
    // With the lock held: the waiting record whose place `latest` may take; null when there is none.
    const Waiting* replaceable(const Latest& latest) const;
    // With the lock held: queues a turn on the main thread unless one is queued.
    void queueTurn();
    // Main thread: delivers the next events within the turn's limits.
    void turn();
    // With the lock held: the front event, taken out of the lane (null when none).
    std::unique_ptr<wxThreadEvent> takeFront();

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Entry> entries_;
    uint64_t frontSeq_ = 0;    // the sequence number of entries_.front()
    uint64_t barrier_ = 0;     // one past the sequence number of the last event posted that is not a record
    std::unordered_map<uint64_t, Waiting> latest_;  // by slot: its waiting record
    bool turnQueued_ = false;
    size_t replacedSinceTurn_ = 0;  // records that took a waiting one's place since the last turn began
    bool stopped_ = false;
};
