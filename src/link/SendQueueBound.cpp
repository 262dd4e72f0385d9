/*
 * Keeps the last kernel reading under the lock and tests a send against that reading plus the
 * bytes sent since it.
 */
#include "link/SendQueueBound.h"

void SendQueueBound::noteKernelReading(size_t queued, uint64_t sentBefore) {
    std::lock_guard<std::mutex> lock(mutex_);
    haveReading_ = true;
    readQueued_ = queued;
    readSentBefore_ = sentBefore;
}

bool SendQueueBound::surelyFits(size_t bytes, size_t sendBuffer) const {
    const uint64_t sentNow = sent_.load();
    std::lock_guard<std::mutex> lock(mutex_);
    // A reading stored after sent_ was loaded can start later than sentNow; then the kernel is
    // asked.
    if (!haveReading_ || sentNow < readSentBefore_) return false;
    const uint64_t bound = readQueued_ + (sentNow - readSentBefore_);
    return (bound + bytes) * 2 <= sendBuffer;
}
