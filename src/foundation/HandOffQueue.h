// HandOffQueue: the hand-over of owned items from any thread to one worker thread, in order, in which the
// handing thread does the worker's job itself when nothing waits and the worker is idle.
//
// One party at a time holds the turn (processes an item): the worker, or a thread that handed an item in
// while the queue was empty and the turn free. So items are processed one at a time and in the order they
// were handed in, and an item handed to an idle queue is processed at once on the handing thread, with no
// wake-up and no lock held while it runs. Otherwise the item is queued, and the worker is woken only when
// it sleeps, after the lock is released.
//
// Bounded in bytes and so in items (Limits): every item counts at least `leastItemBytes`, so that a flood
// of small items holds no more than a few thousand. A data item waits (outside every other lock of the
// caller, which must hold none that the worker or the main thread takes) while the queued bytes are at the
// limit, until room comes or the queue is closed (tryHandIn: for a bounded time, then the caller keeps it,
// and a room notice, when one is set, is called once room comes after such a refusal); a control item
// never waits and keeps its place in the order; an urgent item never waits and goes before every queued
// item that is not urgent (pings). Control and urgent items have a bound of their own (`controlBytes`):
// past it such an item is refused at once (Refused; the caller keeps it), as a queue nobody takes from
// must not grow with what cannot wait; the first one always fits, and a marker (an item of 0 bytes, such
// as a stop) counts nothing and is never refused. A bulk item (a message that takes long to process, such
// as a large answer for a slow reader) is data that goes after every other queued item, so that it never
// holds them up: a turn takes it when it finds no other item, or once turns have passed over it
// `bulkPassLimit` times; it has a byte bound of its own (`bulkBytes`), so queued bulk items never make the
// other data wait for room. The caller keeps its own order across the kinds: an item that must stay behind a
// queued bulk item (its sender's) is handed in behind the bulk items (handInBehindBulk), where it waits for
// room, or not, and counts as its own kind does. close() wakes every waiter: waiting and later items are
// refused, and the caller keeps them.
//
// Ownership: an item handed in is moved from only when it is taken (ProcessHere: into *processHere; Queued:
// into the queue), so that a refused one (Closed, Refused, Full) is still whole in the caller's hands; items
// may be move-only. Queued items belong to the queue until taken; takeAll() hands the rest back at the end.
// Threading: every member from any thread; one mutex guards the state, never held while an item is
// processed or while a thread is woken.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

template <class T>
class HandOffQueue {
public:
    enum class Kind { Data, Control, Urgent, Bulk };
    enum class Result {
        ProcessHere,  // the caller holds the turn: it processes the item, then calls endTurn()
        Queued,       // the worker will process it
        Closed,       // refused: the queue is closed; the caller still owns the item
        Refused,      // a control or urgent item over the control bound; the caller still owns it
    };
    // tryHandIn's answer: a Result, or Full: no room came in time, and the caller still owns the item.
    enum class TryResult { ProcessHere, Queued, Closed, Full };

    struct Limits {
        size_t dataBytes;                                       // data items wait while this much is queued
        size_t controlBytes = std::numeric_limits<size_t>::max();  // control and urgent items beyond are refused
        size_t leastItemBytes = 0;                              // what an item (not a marker) counts at least
        size_t bulkBytes = std::numeric_limits<size_t>::max();     // bulk items wait while this much bulk is queued
    };
    // A bulk item is taken at the latest by the turn after this many turns that passed over it.
    static constexpr unsigned bulkPassLimit = 4;

    explicit HandOffQueue(size_t byteLimit) : HandOffQueue(Limits{byteLimit}) {}
    explicit HandOffQueue(const Limits& limits)
        : byteLimit_(limits.dataBytes),
          controlLimit_(limits.controlBytes),
          leastItemBytes_(limits.leastItemBytes),
          bulkLimit_(limits.bulkBytes) {}

    // Called (on the worker's thread, with no lock held) once room comes after tryHandIn() said Full, so
    // that a producer that must not wait learns when to try again. Set before items flow.
    void setRoomNotice(std::function<void()> notice) { roomNotice_ = std::move(notice); }

    // Hands `item` of `bytes` in. `mayProcessHere`: the caller may run the job itself (a traffic thread;
    // never the main thread when the job can block).
    Result handIn(T&& item, size_t bytes, Kind kind, bool mayProcessHere, T* processHere) {
        switch (handInWaiting(item, bytes, kind, mayProcessHere, processHere, nullptr, false)) {
            case TryResult::ProcessHere: return Result::ProcessHere;
            case TryResult::Queued: return Result::Queued;
            case TryResult::Full: return Result::Refused;  // only a control item is refused without a wait
            default: return Result::Closed;
        }
    }

    // As handIn (never processed here), but the item is queued behind the queued bulk items and taken with
    // the bulk item before it (Kind::Bulk is not a kind for this).
    Result handInBehindBulk(T&& item, size_t bytes, Kind kind) {
        T unused;
        switch (handInWaiting(item, bytes, kind, false, &unused, nullptr, true)) {
            case TryResult::Queued: return Result::Queued;
            case TryResult::Full: return Result::Refused;
            default: return Result::Closed;
        }
    }

    // As handIn for a data item, but waits for room at most `roomWait` (zero: not at all); Full when none
    // came, and the caller keeps the item.
    TryResult tryHandIn(T&& item, size_t bytes, bool mayProcessHere, T* processHere, std::chrono::milliseconds roomWait) {
        return handInWaiting(item, bytes, Kind::Data, mayProcessHere, processHere, &roomWait, false);
    }

    // True when nothing is queued and no one holds the turn: an item handed in now is the next processed.
    bool idle() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return !turnHeld_ && urgent_.empty() && items_.empty() && bulk_.empty();
    }

private:
    // `roomWait` null: a data item waits for room as long as it takes.
    // What an item of `bytes` counts: a marker nothing, any other at least leastItemBytes_.
    size_t costOf(size_t bytes) const { return bytes == 0 ? 0 : std::max(bytes, leastItemBytes_); }

    // `roomWait` null: a data item waits for room as long as it takes. A control or urgent item over the
    // control bound gives Full at once. `behindBulk`: queued behind the bulk items (handInBehindBulk).
    TryResult handInWaiting(T& item, size_t bytes, Kind kind, bool mayProcessHere, T* processHere,
                            const std::chrono::milliseconds* roomWait, bool behindBulk) {
        bool wake = false;
        bytes = costOf(bytes);
        const bool control = kind == Kind::Control || kind == Kind::Urgent;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (control && bytes > 0 && controlQueued_ > 0 && controlQueued_ + bytes > controlLimit_ && !closed_)
                return TryResult::Full;
            const bool bulk = kind == Kind::Bulk;
            if ((kind == Kind::Data && queuedBytes_ >= byteLimit_ && !closed_) ||
                (bulk && bulkQueued_ >= bulkLimit_ && !closed_)) {
                const auto hasRoom = [this, bulk] {
                    return (bulk ? bulkQueued_ < bulkLimit_ : queuedBytes_ < byteLimit_) || closed_;
                };
                ++roomWaiters_;
                const bool room = !roomWait ? (room_.wait(lock, hasRoom), true)
                                            : roomWait->count() > 0 && room_.wait_for(lock, *roomWait, hasRoom);
                --roomWaiters_;
                if (!room) {
                    refused_ = true;
                    return TryResult::Full;
                }
            }
            if (closed_) return TryResult::Closed;
            // Bulk items go after the others: another item need not wait for those queued.
            if (mayProcessHere && !turnHeld_ && urgent_.empty() && items_.empty() && (!bulk || bulk_.empty())) {
                turnHeld_ = true;
                *processHere = std::move(item);
                return TryResult::ProcessHere;
            }
            (kind == Kind::Urgent ? urgent_ : bulk || behindBulk ? bulk_ : items_)
                .push_back(Entry{std::move(item), bytes, control, bulk});
            (bulk ? bulkQueued_ : queuedBytes_) += bytes;
            if (control) controlQueued_ += bytes;
            wake = !turnHeld_ && workerSleeping_;
        }
        if (wake) work_.notify_one();
        return TryResult::Queued;
    }

public:

    // Gives the turn back after processing an item handed back by handIn(); wakes the worker when items
    // were queued meanwhile.
    void endTurn() {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            turnHeld_ = false;
            wake = workerSleeping_ && (!urgent_.empty() || !items_.empty() || !bulk_.empty() || closed_);
        }
        if (wake) work_.notify_one();
    }

    // Worker: waits until an item is queued and the turn is free, then takes the turn and the queued
    // items in order (urgent ones first, bulk ones last), at least one and more while their bytes stay within
    // `maxBytes`, and at most one bulk item with those behind it (see moveLocked).
    // False when the queue is closed (the turn is not taken then).
    bool takeTurn(std::vector<T>* items, size_t maxBytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        workerSleeping_ = true;
        work_.wait(lock, [this] { return closed_ || turnIsOffered(); });
        return takeLocked(lock, items, maxBytes);
    }

    // As takeTurn, waiting at most `limit`; false also when nothing came in time.
    bool takeTurnFor(std::vector<T>* items, size_t maxBytes, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        workerSleeping_ = true;
        if (!work_.wait_for(lock, limit, [this] { return closed_ || turnIsOffered(); })) {
            workerSleeping_ = false;
            return false;
        }
        return takeLocked(lock, items, maxBytes);
    }

    // For the holder of a turn taken by handIn(): adds what was queued meanwhile to `items` as takeTurn
    // takes it (urgent ones first, within `maxBytes`, at least one when `items` is empty); nothing once
    // closed. The turn stays held.
    void takeMore(std::vector<T>* items, size_t maxBytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_) return;
        moveLocked(lock, items, maxBytes);
    }

    // Waits until no one holds the turn (after close(): the last holder has finished its item).
    void awaitNoTurn() {
        std::unique_lock<std::mutex> lock(mutex_);
        workerSleeping_ = true;
        work_.wait(lock, [this] { return !turnHeld_; });
        workerSleeping_ = false;
    }

    // Takes back a close: the queue accepts items again (a worker that is started anew).
    void reopen() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = false;
    }

    // Refuses every later item and wakes every waiting thread (worker and producers).
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        work_.notify_all();
        room_.notify_all();
    }

    // The items still queued, urgent ones first (after close(), to free them).
    std::vector<T> takeAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<T> rest;
        for (std::deque<Entry>* from : {&urgent_, &items_, &bulk_}) {
            for (Entry& e : *from) rest.push_back(std::move(e.item));
            from->clear();
        }
        queuedBytes_ = 0;
        controlQueued_ = 0;
        bulkQueued_ = 0;
        return rest;
    }

    // What the queued items count, bulk ones included.
    size_t queuedBytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queuedBytes_ + bulkQueued_;
    }
    size_t queuedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return urgent_.size() + items_.size() + bulk_.size();
    }
    // What the queued control and urgent items count.
    size_t queuedControlBytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return controlQueued_;
    }
    // How many threads wait for room now.
    size_t waitingForRoom() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return roomWaiters_;
    }

private:
    struct Entry {
        T item;
        size_t bytes;        // what it counts
        bool control;        // a control or urgent item (its own bound)
        bool bulk = false;   // a bulk item (its own bound); else, in bulk_, an item behind one
    };

    bool turnIsOffered() const { return !turnHeld_ && (!urgent_.empty() || !items_.empty() || !bulk_.empty()); }

    // With the lock held and work there: takes the turn and the items, then wakes producers waiting for
    // room (after unlocking) when room came.
    bool takeLocked(std::unique_lock<std::mutex>& lock, std::vector<T>* items, size_t maxBytes) {
        workerSleeping_ = false;
        if (closed_) return false;
        turnHeld_ = true;
        moveLocked(lock, items, maxBytes);
        return true;
    }

    // With the lock held: moves queued items (urgent ones first) into `items`, at least one when it is empty
    // and more while their bytes stay within `maxBytes`; then, when nothing else was taken or bulkPassLimit
    // turns have passed over it, the first bulk item (whatever its bytes) and the items behind it; then wakes
    // producers waiting for room (after unlocking) when room came.
    void moveLocked(std::unique_lock<std::mutex>& lock, std::vector<T>* items, size_t maxBytes) {
        const bool wasFull = queuedBytes_ >= byteLimit_, bulkWasFull = bulkQueued_ >= bulkLimit_;
        size_t taken = 0;
        for (std::deque<Entry>* from : {&urgent_, &items_}) {
            while (!from->empty() && (items->empty() || taken + from->front().bytes <= maxBytes)) {
                taken += from->front().bytes;
                queuedBytes_ -= from->front().bytes;
                if (from->front().control) controlQueued_ -= from->front().bytes;
                items->push_back(std::move(from->front().item));
                from->pop_front();
            }
        }
        if (!bulk_.empty() && (items->empty() || bulkPasses_ >= bulkPassLimit)) {
            // One bulk item, whatever its bytes, with the items behind it within `maxBytes`, up to the next
            // bulk item.
            bool bulkTaken = false;
            while (!bulk_.empty() && !(bulkTaken && bulk_.front().bulk) &&
                   (items->empty() || bulk_.front().bulk || taken + bulk_.front().bytes <= maxBytes)) {
                Entry& entry = bulk_.front();
                bulkTaken = bulkTaken || entry.bulk;
                taken += entry.bytes;
                (entry.bulk ? bulkQueued_ : queuedBytes_) -= entry.bytes;
                if (entry.control) controlQueued_ -= entry.bytes;
                items->push_back(std::move(entry.item));
                bulk_.pop_front();
            }
            bulkPasses_ = 0;
        } else if (!bulk_.empty()) {
            ++bulkPasses_;
        }
        const bool wakeProducers =
            ((wasFull && queuedBytes_ < byteLimit_) || (bulkWasFull && bulkQueued_ < bulkLimit_)) && roomWaiters_ > 0;
        const bool notice = refused_ && queuedBytes_ < byteLimit_;
        if (notice) refused_ = false;
        lock.unlock();
        if (wakeProducers) room_.notify_all();
        if (notice && roomNotice_) roomNotice_();
    }

    const size_t byteLimit_;
    const size_t controlLimit_;
    const size_t leastItemBytes_;
    const size_t bulkLimit_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // the worker: an item came, the turn came free, or the close
    std::condition_variable room_;  // producers of data: room came, or the close
    std::deque<Entry> urgent_, items_, bulk_;  // bulk_: Kind::Bulk items, taken after the others
    size_t queuedBytes_ = 0;  // what the items that are not bulk count
    size_t bulkQueued_ = 0;   // what the bulk items count
    unsigned bulkPasses_ = 0;  // turns that took other items while a bulk item waited
    size_t controlQueued_ = 0;  // of queuedBytes_: the control and urgent items'
    size_t roomWaiters_ = 0;
    bool turnHeld_ = false;
    bool workerSleeping_ = false;
    bool closed_ = false;
    bool refused_ = false;  // tryHandIn() said Full since room last came
    std::function<void()> roomNotice_;
};
