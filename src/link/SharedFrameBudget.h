// SharedFrameBudget: the one memory budget for partly received frames that the program's server links share
// (FrameShares says who may hold what). Each link has an Account, through which its reader asks before its
// frame takes more (for a frame of known size, the whole frame at once) and says when it shrank, and tells
// the bytes it takes in. An account refused keeps waiting: its reader stops reading the link, and the
// account's room notice comes once room may have come (another link gave bytes back or left); a reader of a
// thread of its own may wait in holdWaiting() instead. Whether a link waits, and since when it holds pool
// bytes another link waits for without coming on, is what its keep-alive reads: a waiting link is never
// closed for its wait, a holder that does not come on is.
//
// Ownership: the program's budget (program()) lives for the process; a test may make its own, which must
// outlive its accounts. An account belongs to its link's transport.
// Threading: every member from any thread; one mutex guards the sums and the waiting accounts, never held
// while a room notice runs. An account's tryHold/holdWaiting/holding are its reader's (one thread at a
// time); a link's reader fast path (sizes within its free bytes) takes no lock.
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
    using Clock = std::chrono::steady_clock;

    explicit SharedFrameBudget(const FrameShares::Limits& limits = FrameShares::program) : shares_(limits) {}
    SharedFrameBudget(const SharedFrameBudget&) = delete;
    SharedFrameBudget& operator=(const SharedFrameBudget&) = delete;

    // The budget every link of the program shares.
    static SharedFrameBudget& program();

    class Account {
    public:
        explicit Account(SharedFrameBudget& budget);
        // Gives back what it holds (other links' waits end).
        ~Account();
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        // Called (on whichever thread gave room back, with no lock held) once room may have come after
        // tryHold() said no. Set before the reader starts.
        void setRoomNotice(std::function<void()> notice) { notice_ = std::move(notice); }
        // True when the link's frame may take `bytes` in all now (it holds that much from now on); false when
        // it must wait: the room notice comes once room may have come.
        bool tryHold(size_t bytes);
        // As tryHold(), waiting until it is granted; false when cancel() came first.
        bool holdWaiting(size_t bytes);
        // Ends every wait of holdWaiting(), now and later.
        void cancel();
        // The link's frame takes `bytes` in all now (no more than was granted): the rest goes back.
        void holding(size_t bytes);
        // The reader took `bytes` of the link's frames in (the holder's progress). Reader only; no lock.
        void took(size_t bytes) { taken_.fetch_add(bytes, std::memory_order_relaxed); }

        struct Wait {
            bool waiting = false;        // the last ask was refused and none granted since
            Clock::time_point since{};   // since when it waits
            bool inTheWay = false;       // it holds pool bytes while another link waits, and has not come on
            Clock::time_point inTheWaySince{};  // since when (its last progress, as far as the looks have seen)
        };
        // How the link stands now (a look: the keep-alive's, once a ping interval).
        Wait wait();
        // Bytes the link's frame holds (its reader's view).
        size_t held() const { return heldHere_; }

    private:
        friend class SharedFrameBudget;
        SharedFrameBudget& budget_;
        std::function<void()> notice_;
        size_t heldHere_ = 0;  // the reader's: what the frame holds in all
        std::atomic<uint64_t> taken_{0};  // bytes the reader took in, ever
        // Guarded by the budget's mutex:
        uint64_t drawn_ = 0;   // of it, what the pool gives this link
        uint64_t gaveBack_ = 0;  // times it gave pool bytes back (a large frame ended)
        Wait wait_;
        uint64_t takenMark_ = 0, gaveBackMark_ = 0;  // taken_ and gaveBack_ when it was last seen coming on
        bool cancelled_ = false;
        bool listed_ = false;  // in the budget's waiting list
    };

    // What the pool gives out now, and to how many links (tests, benchmarks).
    uint64_t used() const;
    size_t drawing() const;
    const FrameShares& shares() const { return shares_; }

private:
    // With the lock held: `account` draws `drawn` from now on.
    void setDrawnLocked(Account& account, uint64_t drawn);
    // With the lock held: `account` waits, or no longer does.
    void setWaitingLocked(Account& account, bool waiting, Clock::time_point now);
    // Calls the notices of the waiting accounts (room may have come); takes the lock itself.
    void noticeWaiters();

    const FrameShares shares_;
    mutable std::mutex mutex_;
    std::condition_variable room_;     // holdWaiting()'s waits; notified with the notices
    std::mutex noticeMutex_;           // held while notices run, so that no account goes away under one
    uint64_t used_ = 0;                // what the pool gives out
    size_t drawing_ = 0;               // accounts with drawn_ > 0
    std::vector<Account*> accounts_;   // every account
    uint64_t generation_ = 0;          // counts the times room came
    std::vector<Account*> waiting_;    // refused accounts, each once
};
