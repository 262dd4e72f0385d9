#include "link/SharedFrameBudget.h"

#include <algorithm>

SharedFrameBudget& SharedFrameBudget::program() {
    static SharedFrameBudget budget;
    return budget;
}

uint64_t SharedFrameBudget::used() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

size_t SharedFrameBudget::drawing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawing_;
}

void SharedFrameBudget::setDrawnLocked(Account& account, uint64_t drawn) {
    if (account.drawn_ > 0) --drawing_;
    if (drawn > 0) ++drawing_;
    used_ = used_ - account.drawn_ + drawn;
    account.drawn_ = drawn;
}

void SharedFrameBudget::setWaitingLocked(Account& account, bool waiting, Clock::time_point now) {
    if (account.wait_.waiting == waiting) return;
    account.wait_.waiting = waiting;
    if (waiting) account.wait_.since = now;
}

void SharedFrameBudget::noticeWaiters() {
    std::lock_guard<std::mutex> noticing(noticeMutex_);
    std::vector<std::function<void()>> notices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        for (Account* account : waiting_) {
            account->listed_ = false;
            if (account->notice_) notices.push_back(account->notice_);
        }
        waiting_.clear();
    }
    room_.notify_all();
    for (const auto& notice : notices) notice();
}

SharedFrameBudget::Account::Account(SharedFrameBudget& budget) : budget_(budget) {
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    budget_.accounts_.push_back(this);
}

SharedFrameBudget::Account::~Account() {
    bool gaveBack;
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        gaveBack = drawn_ > 0;
        budget_.setDrawnLocked(*this, 0);
        if (listed_) budget_.waiting_.erase(std::find(budget_.waiting_.begin(), budget_.waiting_.end(), this));
        budget_.accounts_.erase(std::find(budget_.accounts_.begin(), budget_.accounts_.end(), this));
    }
    if (gaveBack) budget_.noticeWaiters();
    // A notice under way may have copied this account's: it returns before this account goes.
    std::lock_guard<std::mutex> noticing(budget_.noticeMutex_);
}

bool SharedFrameBudget::Account::tryHold(size_t bytes) {
    const FrameShares& shares = budget_.shares_;
    if (bytes <= heldHere_ || (shares.fromPool(bytes) == 0 && shares.fromPool(heldHere_) == 0)) {
        if (bytes > heldHere_) heldHere_ = bytes;  // within its free bytes: the pool is not asked
        return true;
    }
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    const FrameShares::Verdict verdict = shares.judge(heldHere_, bytes, budget_.used_);
    const Clock::time_point now = Clock::now();
    if (verdict == FrameShares::Verdict::Granted) {
        budget_.setDrawnLocked(*this, shares.fromPool(bytes));
        heldHere_ = bytes;
        budget_.setWaitingLocked(*this, false, now);
        return true;
    }
    budget_.setWaitingLocked(*this, true, now);
    if (!listed_) {
        budget_.waiting_.push_back(this);
        listed_ = true;
    }
    return false;
}

bool SharedFrameBudget::Account::holdWaiting(size_t bytes) {
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(budget_.mutex_);
            if (cancelled_) return false;
            generation = budget_.generation_;
        }
        if (tryHold(bytes)) return true;
        std::unique_lock<std::mutex> lock(budget_.mutex_);
        budget_.room_.wait(lock, [&] { return cancelled_ || budget_.generation_ != generation; });
    }
}

void SharedFrameBudget::Account::cancel() {
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        cancelled_ = true;
    }
    budget_.room_.notify_all();
}

void SharedFrameBudget::Account::holding(size_t bytes) {
    if (bytes >= heldHere_) return;
    const FrameShares& shares = budget_.shares_;
    const bool drew = shares.fromPool(heldHere_) > 0;
    heldHere_ = bytes;
    if (!drew) return;
    {
        std::lock_guard<std::mutex> lock(budget_.mutex_);
        budget_.setDrawnLocked(*this, shares.fromPool(bytes));
        ++gaveBack_;
    }
    budget_.noticeWaiters();
}

SharedFrameBudget::Account::Wait SharedFrameBudget::Account::wait() {
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    size_t othersWaiting = 0;
    for (const Account* account : budget_.accounts_) othersWaiting += account != this && account->wait_.waiting;
    // Progress counts from the look that first saw it in the way, or that last saw it come on.
    const uint64_t taken = taken_.load(std::memory_order_relaxed);
    if (!wait_.inTheWay) takenMark_ = taken, gaveBackMark_ = gaveBack_;
    const FrameShares::Standing standing = budget_.shares_.stand(drawn_, wait_.waiting, othersWaiting,
                                                                 taken - takenMark_, gaveBack_ != gaveBackMark_);
    const Clock::time_point now = Clock::now();
    if (standing == FrameShares::Standing::Clear) {
        wait_.inTheWay = false;
    } else if (standing == FrameShares::Standing::CameOn || !wait_.inTheWay) {
        wait_.inTheWay = true;
        wait_.inTheWaySince = now;
        takenMark_ = taken, gaveBackMark_ = gaveBack_;
    }
    return wait_;
}
