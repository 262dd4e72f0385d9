/*
 * told_ marks a shortage that has already been told to the user: refused sets it, and addressFreed
 * clears it and reports whether it was set.
 */
#include "driver/AddressShortage.h"

AddressShortage::Verdict AddressShortage::refused(Clock::time_point now) {
    Verdict verdict;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        verdict.tellUser = !told_;
        told_ = true;
    }
    // The line budget is asked outside mutex_.
    verdict.logLine = lines_.admit(now, &verdict.heldBack);
    return verdict;
}

bool AddressShortage::addressFreed() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool ended = told_;
    told_ = false;
    return ended;
}
