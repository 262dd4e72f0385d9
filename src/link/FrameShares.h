// FrameShares: how the memory for partly received frames is shared among the server links. Each link's frame
// may take `freePerLink` bytes of its own (room for every frame of ordinary traffic); beyond that it draws
// on one pool shared by all links, and may draw at most its share: the pool divided among the links that
// draw on it. A link whose frame would take it over its share, or over what the pool has left, waits (it is
// not read) until there is room: others give bytes back as their frames are taken, or leave. So however many
// peers send large frames, together they hold at most the pool (and their free bytes), and each at most its
// share of it. A pure policy: no state, no I/O, no clock.
#pragma once

#include <cstddef>
#include <cstdint>

class FrameShares {
public:
    struct Limits {
        uint64_t pool;         // bytes the links' frames may take together beyond their free bytes
        uint64_t freePerLink;  // bytes a link's frame takes without drawing on the pool
    };
    // The program's links: 64 MiB for all, enough for a frame of the format's largest size (50 MiB) while no
    // other link draws; 1 MiB each of their own (the stream keeps a buffer of up to that between frames).
    static constexpr Limits program{64ull << 20, 1ull << 20};

    enum class Verdict {
        Granted,       // it may hold what it asked for
        Waits,         // its share has room, the pool has not (others hold more than theirs): it waits
        WaitsAtShare,  // its frame needs more than its share: it waits for other links to leave the pool
    };

    explicit constexpr FrameShares(const Limits& limits = program) : limits_(limits) {}

    // What a link holding `bytes` draws on the pool.
    uint64_t fromPool(uint64_t bytes) const { return bytes > limits_.freePerLink ? bytes - limits_.freePerLink : 0; }
    // Each one's share when `drawing` links draw on the pool.
    uint64_t share(size_t drawing) const { return limits_.pool / (drawing > 0 ? drawing : 1); }
    // A link that holds `held` bytes asks to hold `want` in all; the pool gives out `used` bytes now (this
    // link's part included) to `drawing` links (this one included when it draws already).
    Verdict judge(uint64_t held, uint64_t want, uint64_t used, size_t drawing) const;

    const Limits& limits() const { return limits_; }

private:
    Limits limits_;
};
