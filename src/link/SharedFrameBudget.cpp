/*
 * Lets several link readers share one frame budget. Each reader has an Account that holds bytes: a
 * hold that needs nothing from the shared pool is taken without the lock, and a larger one is
 * asked of the FrameShares rule. Every grant bumps the generation and wakes all waiters on room_.
 * The accounts' notices run after the budget's mutex is released, one at a time under
 * noticeMutex_.
 */
#include "link/SharedFrameBudget.h"

#include <algorithm>

uint64_t SharedFrameBudget::used() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_.used();
}

size_t SharedFrameBudget::drawing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_.drawing();
}

size_t SharedFrameBudget::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_.waiters();
}

// Linear scan; null when the account has already left.
SharedFrameBudget::Account* SharedFrameBudget::accountLocked(FrameShares::Id id) const {
    for (Account* account : accounts_)
        if (account->id_ == id) return account;
    return nullptr;
}

// Hands every account's taken_ count to the rule before any decision that weighs the holders'
// progress.
void SharedFrameBudget::noteProgressLocked() {
    for (const Account* account : accounts_) shares_.took(account->id_, account->taken_.load(std::memory_order_relaxed));
}

std::vector<std::function<void()>> SharedFrameBudget::grantLocked(Clock::time_point now) {
    std::vector<std::function<void()>> notices;
    noteProgressLocked();  // the holders that come in the way of those still waiting are reckoned from here
    const std::vector<FrameShares::Id> granted = shares_.grantWaiting(now);
    // A waiter in holdWaiting() leaves its wait only when this changes, so a round that grants
    // nobody wakes nobody.
    if (!granted.empty()) ++generation_;
    for (FrameShares::Id id : granted) {
        Account* account = accountLocked(id);
        if (account && account->notice_) notices.push_back(account->notice_);
    }
    return notices;
}

// Called with the mutex released; the notify runs even with no notices, since cancel and grant
// waiters share room_.
void SharedFrameBudget::runNotices(const std::vector<std::function<void()>>& notices) {
    room_.notify_all();
    if (notices.empty()) return;
    std::lock_guard<std::mutex> noticing(noticeMutex_);
    for (const auto& notice : notices) notice();
}

SharedFrameBudget::Account::Account(SharedFrameBudget& budget) : budget_(budget) {
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    id_ = budget_.nextId_++;
    budget_.accounts_.push_back(this);
}

SharedFrameBudget::Account::~Account() {
    std::vector<std::function<void()>> notices;
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        budget_.accounts_.erase(std::find(budget_.accounts_.begin(), budget_.accounts_.end(), this));
        // Leaving can free pool bytes, so the waiting accounts are granted at once rather than at
        // their next review.
        if (budget_.shares_.leave(id_)) notices = budget_.grantLocked(Clock::now());
    }
    budget_.runNotices(notices);
    // A notice under way may have copied this account's: it returns before this account goes.
    std::lock_guard<std::mutex> noticing(budget_.noticeMutex_);
}

bool SharedFrameBudget::Account::tryHold(size_t bytes) {
    const FrameShares& rule = budget_.shares_;  // its limits only: no lock needed
    // Example: holding 64 KiB, a 32 KiB hold passes here. A 128 KiB one passes only when neither
    // it nor 64 KiB needs the pool.
    const bool withinItsOwn = bytes <= heldHere_ || (rule.fromPool(bytes) == 0 && rule.fromPool(heldHere_) == 0);
    if (withinItsOwn && !refusedLast_) {  // the pool is not asked
        if (bytes > heldHere_) heldHere_ = bytes;
        return true;
    }
    // A reader refused before asks the rule even within its own bytes: the rule says when its link is read.
    const size_t want = std::max(bytes, heldHere_);
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    budget_.noteProgressLocked();  // a link that comes to wait starts the holders' fresh reckoning from here
    // Always asks for at least heldHere_, so a smaller hold never gives back bytes (holding() does
    // that).
    refusedLast_ = budget_.shares_.ask(id_, want, taken_.load(std::memory_order_relaxed), Clock::now()) !=
                   FrameShares::Verdict::Granted;
    if (refusedLast_) return false;
    heldHere_ = want;
    return true;
}

bool SharedFrameBudget::Account::holdWaiting(size_t bytes) {
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(budget_.mutex_);
            if (cancelled_) return false;
            // Read before tryHold(), so a grant between the try and the wait changes the
            // generation and the wait ends at once.
            generation = budget_.generation_;
        }
        if (tryHold(bytes)) return true;
        // Also judges overdue holders. The wait below ends by that due time, or within an hour at
        // most.
        const Clock::time_point due = review();
        std::unique_lock<std::mutex> lock(budget_.mutex_);
        budget_.room_.wait_until(lock, std::min(due, Clock::now() + std::chrono::hours(1)),
                                 [&] { return cancelled_ || budget_.generation_ != generation; });
    }
}

void SharedFrameBudget::Account::cancel() {
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        cancelled_ = true;
    }
    // Waiters check cancelled_ under the mutex, so a holdWaiting() that follows returns false.
    budget_.room_.notify_all();
}

void SharedFrameBudget::Account::holding(size_t bytes) {
    if (bytes >= heldHere_) return;
    // A hold within the reader's own bytes never reached the rule, so it is shrunk locally and
    // nothing is told.
    const bool drew = budget_.shares_.fromPool(heldHere_) > 0;
    heldHere_ = bytes;
    if (!drew) return;
    std::vector<std::function<void()>> notices;
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        const Clock::time_point now = Clock::now();
        budget_.noteProgressLocked();
        // The rule's answer decides whether the freed pool bytes let waiters be granted now.
        if (budget_.shares_.hold(id_, bytes, taken_.load(std::memory_order_relaxed), now))
            notices = budget_.grantLocked(now);
    }
    budget_.runNotices(notices);
}

SharedFrameBudget::Clock::time_point SharedFrameBudget::Account::review() {
    std::vector<std::function<void()>> notices;
    Clock::time_point next;
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        budget_.noteProgressLocked();
        for (FrameShares::Id id : budget_.shares_.judge(Clock::now())) {
            Account* account = budget_.accountLocked(id);
            if (account && account->overdueNotice_) notices.push_back(account->overdueNotice_);
        }
        // The earliest time the rule will judge again; holdWaiting() sleeps no later than this.
        next = budget_.shares_.nextDue();
    }
    budget_.runNotices(notices);
    return next;
}

SharedFrameBudget::Account::Wait SharedFrameBudget::Account::waitState() const {
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    return budget_.shares_.waitOf(id_);
}
