// LargeBlockPool: the blocks of large frames, kept for the next one. A large frame is received into a block of
// its own (LargeFrameRule), which becomes its message; once the message has gone out (the driver took it) its
// block comes back here instead of going back to the system, so the next large answer is received into pages
// already in memory, not faulted in again. The pool is small and bounded: at most `keptBlocks` blocks and
// `keptBytes` in all (a block that would take it further is freed), and once nothing was taken or given back
// for `idle`, trimIdle() frees every kept block, so memory returns to its idle size after the last large answer.
// A kept block is handed over whole, never resized: one that would have to grow is freed and a new one taken,
// so no stale bytes are ever copied on the thread that asks (blocks under the heap's mmap threshold would be).
//
// Ownership: made by the program's composition root (and by a test for itself) and handed to the parts that
// take or give back large blocks; it outlives them and every block or encoded frame that comes back to it.
// The pool owns the blocks it keeps; take() hands one over in its owning handle.
// Threading: every member from any thread; one mutex guards the list of kept blocks, never held while memory
// is allocated or freed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/LargeBlock.h"
#include "link/Message.h"

class LargeBlockPool {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t keptBlocks;        // blocks kept at most
        uint64_t keptBytes;       // bytes kept at most, all blocks together
        size_t smallestKept;      // smaller blocks are not kept
        Clock::duration idle;     // trimIdle() frees every kept block once unused this long
    };
    // Four 8 MiB answers in flight, or one of the format's largest (50 MiB), kept; freed 20 s after the last
    // use (the program looks every 5 s: trimEvery), so within 25 s.
    static constexpr Limits programLimits{4, 64ull << 20, 1u << 20, std::chrono::seconds(20)};
    static constexpr std::chrono::seconds trimEvery{5};

    explicit LargeBlockPool(const Limits& limits = programLimits) : limits_(limits) {}
    ~LargeBlockPool() = default;  // frees the kept blocks
    LargeBlockPool(const LargeBlockPool&) = delete;
    LargeBlockPool& operator=(const LargeBlockPool&) = delete;

    // How many blocks take() handed over from those kept, and how many it took anew from the system.
    struct Counts {
        uint64_t reused = 0;
        uint64_t fresh = 0;
    };

    // A block of at least `bytes`: the smallest kept one that holds them, whole; else a new one (when none
    // holds them, the largest kept one is freed first, so what the pool holds stays in its bounds); empty
    // when memory is short.
    LargeBlock take(size_t bytes, Clock::time_point now = Clock::now());
    // Keeps `block` (counted by its size) when the limits allow it, else frees it.
    void giveBack(LargeBlock block, Clock::time_point now = Clock::now());
    // Keeps the block of `message` (a message that has gone out) when it is large enough, else frees it.
    void giveBack(MessagePtr message, Clock::time_point now = Clock::now());
    // Frees every kept block when nothing was taken or given back since `now` - idle; the bytes freed.
    uint64_t trimIdle(Clock::time_point now = Clock::now());

    uint64_t keptBytes() const;
    size_t keptBlocks() const;
    Counts counts() const;
    // Blocks (and messages) under this many bytes are not kept: the parts that take blocks ask for none smaller.
    size_t smallestKept() const { return limits_.smallestKept; }

private:
    const Limits limits_;
    mutable std::mutex mutex_;
    std::vector<LargeBlock> kept_;
    Counts counts_;
    uint64_t keptBytes_ = 0;
    Clock::time_point lastUse_{};
};
