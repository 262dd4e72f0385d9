// SharedFrameBudget: the one memory budget for partly received frames that the program's server links share;
// who may hold what, who is granted next and whose frame is overdue is its FrameShares' to say (a pure rule,
// kept here as a value under one lock and advanced with the clock's time at each step). Each link has an
// Account, through which its reader asks before its frame takes more (for a frame of known size, the whole
// frame at once), says when it shrank and tells the bytes it takes in. An account refused waits: its reader
// stops reading the link, and the account's room notice comes once it was granted (links are granted in the
// order they asked, as others give bytes back or leave); a reader of a thread of its own may wait in
// holdWaiting() instead. A frame that holds pool bytes while another link waits and falls behind the floor
// rate is overdue: review() finds it and calls its account's overdue notice (the link is closed, and its bytes
// go back). Someone must call review() while a link waits: the waiting link's reader does (a timer at the time
// review() gives, or holdWaiting's timed wait). Whether a link waits is what its keep-alive reads: a link that
// waits is not closed for the silence of a link it does not read.
//
// Ownership: the program's budget is made by the composition root (beside the large-block pool) and handed to
// the connections, which hand it to their transports; a transport made alone has one of its own, and a test
// may make its own. A budget outlives its accounts. An account belongs to its link's transport.
// Threading: every member from any thread; one mutex guards the rule and the accounts, never held while a
// notice runs. An account's tryHold/holdWaiting/holding are its reader's (one thread at a time); a link's
// reader fast path (sizes within its free bytes) takes no lock, nor does took().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "link/FrameShares.h"

class SharedFrameBudget {
public:
    using Clock = FrameShares::Clock;

    explicit SharedFrameBudget(const FrameShares::Limits& limits = FrameShares::program) : shares_(limits) {}
    SharedFrameBudget(const SharedFrameBudget&) = delete;
    SharedFrameBudget& operator=(const SharedFrameBudget&) = delete;

    class Account {
    public:
        explicit Account(SharedFrameBudget& budget);
        // Gives back what it holds (the links that wait next are granted).
        ~Account();
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        // Called (on whichever thread granted it, with no lock held) once the account was granted what it
        // waited for after tryHold() said no: its reader asks again. Set before the reader starts.
        void setRoomNotice(std::function<void()> notice) { notice_ = std::move(notice); }
        // Called once (on the thread of the review that found it, no lock held) when the link's frame holds
        // pool bytes another link waits for and has fallen behind the floor rate: its link is to be closed.
        // Set before the reader starts.
        void setOverdueNotice(std::function<void()> notice) { overdueNotice_ = std::move(notice); }
        // True when the link's frame may take `bytes` in all now (it holds that much from now on); false when
        // it must wait: the room notice comes once it was granted.
        bool tryHold(size_t bytes);
        // As tryHold(), waiting until it is granted (reviewing the holders meanwhile); false when cancel() came
        // first.
        bool holdWaiting(size_t bytes);
        // Ends every wait of holdWaiting(), now and later.
        void cancel();
        // The link's frame takes `bytes` in all now (no more than was granted): the rest goes back.
        void holding(size_t bytes);
        // The reader took `bytes` of the link's frames in (the holder's progress). Reader only; no lock.
        void took(size_t bytes) { taken_.fetch_add(bytes, std::memory_order_relaxed); }
        // Finds the frames overdue now (their notices run) and says when to look again: the time the next
        // holder falls behind if nothing more comes of it, Clock::time_point::max() when nobody waits.
        Clock::time_point review();

        // Whether its reader's last ask was refused (granted since or not: it has not asked again, so the
        // link is still not read), since when (FrameShares::waitOf).
        using Wait = FrameShares::Wait;
        // How the link stands now: a look, which changes nothing however often it is made (its keep-alive's).
        Wait waitState() const;
        // Bytes the link's frame holds (its reader's view).
        size_t held() const { return heldHere_; }
        // The rate a frame that holds pool bytes others wait for keeps at least, in bytes a second.
        uint64_t floorRate() const { return budget_.limits().floorRate; }

    private:
        friend class SharedFrameBudget;
        SharedFrameBudget& budget_;
        FrameShares::Id id_ = 0;          // its link's in the rule
        std::function<void()> notice_;
        std::function<void()> overdueNotice_;
        size_t heldHere_ = 0;             // the reader's: what the frame holds in all
        bool refusedLast_ = false;        // the reader's: its last ask was refused (it asks the rule again)
        std::atomic<uint64_t> taken_{0};  // bytes the reader took in, ever
        bool cancelled_ = false;          // guarded by the budget's mutex
    };

    // What the pool gives out now, to how many links, and how many wait (tests, benchmarks).
    uint64_t used() const;
    size_t drawing() const;
    size_t waiting() const;
    const FrameShares::Limits& limits() const { return shares_.limits(); }

private:
    // With the lock held: the accounts the rule granted (their notices, to call once the lock is free).
    std::vector<std::function<void()>> grantLocked(Clock::time_point now);
    // Calls `notices` (room came, or a frame is overdue) with no lock held; wakes holdWaiting()'s waits.
    void runNotices(const std::vector<std::function<void()>>& notices);
    // With the lock held: the rule learns every account's progress.
    void noteProgressLocked();
    Account* accountLocked(FrameShares::Id id) const;

    FrameShares shares_;               // guarded by mutex_
    mutable std::mutex mutex_;
    std::condition_variable room_;     // holdWaiting()'s waits; notified with the notices
    std::mutex noticeMutex_;           // held while notices run, so that no account goes away under one
    std::vector<Account*> accounts_;   // every account
    FrameShares::Id nextId_ = 1;
    uint64_t generation_ = 0;          // counts the grants
};
