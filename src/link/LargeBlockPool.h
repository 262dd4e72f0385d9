// LargeBlockPool: the blocks of large frames, kept for the next one. A large frame is received into a block of
// its own (LargeFrameRule), which becomes its message; once the message has gone out (the driver took it) its
// block comes back here instead of going back to the system, so the next large answer is received into pages
// already in memory, not faulted in again. The pool is small and bounded: at most `keptBlocks` blocks and
// `keptBytes` in all (a block that would take it further is freed), and once nothing was taken or given back
// for `idle`, trimIdle() frees every kept block, so memory returns to its idle size after the last large answer.
// A block is of the malloc family, so a message made of it is freed by its own handle anywhere else.
//
// Ownership: the program's pool (shared()) lives for the process; a test may make its own. The pool owns the
// blocks it keeps; take() hands one over in its owning handle.
// Threading: every member from any thread; one mutex guards the list of kept blocks, never held while memory
// is allocated, resized or freed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/Message.h"

class LargeBlockPool {
public:
    using Clock = std::chrono::steady_clock;
    struct FreeBlock {
        void operator()(unsigned char* block) const;
    };
    using Block = std::unique_ptr<unsigned char, FreeBlock>;  // malloc family, freed by the handle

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
    ~LargeBlockPool();  // frees the kept blocks
    LargeBlockPool(const LargeBlockPool&) = delete;
    LargeBlockPool& operator=(const LargeBlockPool&) = delete;

    // The program's pool.
    static LargeBlockPool& shared();

    // A block of exactly `bytes`: a kept one resized (the closest in size), else a new one; empty when memory
    // is short.
    Block take(size_t bytes, Clock::time_point now = Clock::now());
    // Keeps `block` of `bytes` when the limits allow it, else frees it.
    void giveBack(Block block, size_t bytes, Clock::time_point now = Clock::now());
    // Keeps the block of `message` (a message that has gone out) when it is large enough, else frees it.
    void giveBack(MessagePtr message, Clock::time_point now = Clock::now());
    // Frees every kept block when nothing was taken or given back since `now` - idle; the bytes freed.
    uint64_t trimIdle(Clock::time_point now = Clock::now());

    uint64_t keptBytes() const;
    size_t keptBlocks() const;

private:
    struct Kept {
        unsigned char* block;
        size_t bytes;
    };

    const Limits limits_;
    mutable std::mutex mutex_;
    std::vector<Kept> kept_;  // owned
    uint64_t keptBytes_ = 0;
    Clock::time_point lastUse_{};
};
