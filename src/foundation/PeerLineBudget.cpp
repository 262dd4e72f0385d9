/*
 * A token bucket plus a count of refused lines: admit() refills by the elapsed intervals, spends
 * one line, and decides when the held-back count is handed out.
 */
#include "foundation/PeerLineBudget.h"

#include <algorithm>

PeerLineBudget::PeerLineBudget(size_t burst, Clock::duration interval)
    : burst_(double(burst)), interval_(interval), lines_(double(burst)) {}

void PeerLineBudget::refill(Clock::time_point now) {
    // The first call only starts the clock, so the budget begins full.
    if (refilledAt_ == Clock::time_point{}) refilledAt_ = now;
    if (now <= refilledAt_) return;
    // Fractional refill, e.g. half an interval since the last refill adds 0.5 lines, capped at
    // burst.
    const double intervals = std::chrono::duration<double>(now - refilledAt_) / interval_;
    lines_ = std::min(burst_, lines_ + intervals);
    refilledAt_ = now;
}

bool PeerLineBudget::admit(Clock::time_point now, size_t* heldBack) {
    std::lock_guard<std::mutex> lock(mutex_);
    refill(now);
    *heldBack = 0;
    const bool passes = lines_ >= 1;
    if (passes) lines_ -= 1;
    // The post-increment from 0 marks the first refusal of a new count and starts its interval.
    if (!passes && heldBack_++ == 0) firstHeldAt_ = now;
    // A flood that never passes still reports its count once an interval has gone by.
    if (heldBack_ > 0 && (passes || now - firstHeldAt_ >= interval_)) {
        *heldBack = heldBack_;
        heldBack_ = 0;
    }
    return passes;
}

size_t PeerLineBudget::takeHeldBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t count = heldBack_;
    heldBack_ = 0;
    return count;
}
