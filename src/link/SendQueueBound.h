// SendQueueBound: an upper bound of the bytes a socket holds unacknowledged in its send queue, so that the
// question "is there room to send without waiting?" needs the kernel only now and then.
//
// The kernel's queued count (SIOCOUTQ) only grows through our own sends; acknowledgements shrink it. So the
// count last read plus everything sent since that reading began is never below the true count. A sender
// counts each send after it returned (noteSent); a reader of the kernel takes sentSoFar() before it asks and
// stores the answer with it (noteKernelReading). A send that overlaps a reading is counted in both, which
// only makes the bound larger.
//
// Threading: every member may be called from any thread; the pair of the last reading is kept under the
// object's own lock (never held during a system call).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class SendQueueBound {
public:
    // Counts `bytes` handed to the kernel by one send (after it returned).
    void noteSent(size_t bytes) { sent_.fetch_add(bytes); }
    // What noteSent has counted so far; take it before asking the kernel.
    uint64_t sentSoFar() const { return sent_.load(); }
    // Stores the kernel's queued count, read after sentSoFar() returned `sentBefore`.
    void noteKernelReading(size_t queued, uint64_t sentBefore);
    // True when the bound proves that (queued + `bytes`) * 2 fits in `sendBuffer` (the kernel's bookkeeping
    // takes up to about twice the payload); false when the kernel must be asked (no reading yet, or the
    // bound is too large).
    bool surelyFits(size_t bytes, size_t sendBuffer) const;

private:
    std::atomic<uint64_t> sent_{0};
    mutable std::mutex mutex_;
    bool haveReading_ = false;
    uint64_t readQueued_ = 0;
    uint64_t readSentBefore_ = 0;
};
