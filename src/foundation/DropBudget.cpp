#include "foundation/DropBudget.h"

#include <algorithm>

// The budget starts full, so a new link can take a whole burst of drops before any pause.
DropBudget::DropBudget(const Limits& limits) : limits_(limits), bytes_(limits.burst) {}

void DropBudget::refill(Clock::time_point now) {
    // The first call only records the time. Later calls add the elapsed seconds times perSecond,
    // capped at burst: 0.5 s at 4 MiB a second adds 2 MiB.
    if (refilledAt_ != Clock::time_point{} && now > refilledAt_)
        bytes_ = std::min(limits_.burst, bytes_ + std::chrono::duration<double>(now - refilledAt_).count() * limits_.perSecond);
    refilledAt_ = std::max(refilledAt_, now);
}

bool DropBudget::charge(size_t bytes, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    refill(now);
    const bool wasInDebt = inDebt_.load(std::memory_order_relaxed);
    bytes_ -= cost(limits_, bytes);
    // The result is true only while the balance is negative and the flag was not yet set, so later
    // drops return false until pauseLeft clears the flag.
    if (bytes_ >= 0 || wasInDebt) return false;
    inDebt_.store(true, std::memory_order_relaxed);
    return true;
}

DropBudget::Clock::duration DropBudget::pauseLeft(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    refill(now);
    if (bytes_ >= 0) {
        inDebt_.store(false, std::memory_order_relaxed);
        return Clock::duration::zero();
    }
    // Debt divided by the refill rate: -2 MiB at 4 MiB a second leaves 0.5 s. At least one tick is
    // returned, so a debt never reads as no pause.
    const auto left = std::chrono::duration<double>(-bytes_ / limits_.perSecond);
    return std::max(std::chrono::duration_cast<Clock::duration>(left), Clock::duration(1));
}
