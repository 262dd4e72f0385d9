// FrameShares: how the memory for partly received frames is shared among the server links. Each link's frame
// may take `freePerLink` bytes of its own (room for every frame of ordinary traffic); beyond that it draws
// on one pool shared by all links. A frame whose size is known draws what it needs of the pool at once
// (its reader asks once, for the whole frame), so a link that was granted its frame never waits for more
// in the middle of it, and a link that waits holds nothing of the pool. A link is granted what it asks
// when the pool has room for it; otherwise it waits (it is not read) until others give bytes back as their
// frames are taken, or leave. However many peers send large frames, together they hold at most the pool.
//
// Who is closed: never a link that waits, as it waits because others hold. A link that draws on the pool
// while another waits must come on: take in `progressBytes` of its frame, or end it, within each ping
// time-out (LinkLiveness closes it otherwise, and its bytes go back). A link at the speed of a network
// comes on many times over; one that trickles a frame, or announces one and sends nothing, does not.
// A pure policy: no state, no I/O, no clock.
#pragma once

#include <cstddef>
#include <cstdint>

class FrameShares {
public:
    struct Limits {
        uint64_t pool;           // bytes the links' frames may take together beyond their free bytes
        uint64_t freePerLink;    // bytes a link's frame takes without drawing on the pool
        uint64_t progressBytes;  // bytes a link that holds the pool while others wait takes in a ping time-out
    };
    // The program's links: 64 MiB for all, enough for a frame of the format's largest size (50 MiB) and
    // others beside it; 1 MiB each of their own (the stream keeps a buffer of up to that between frames);
    // a holder comes on at 1 MiB a ping time-out at least (about 100 KiB/s at the default of 10 s).
    static constexpr Limits program{64ull << 20, 1ull << 20, 1ull << 20};

    enum class Verdict {
        Granted,  // it may hold what it asked for
        Waits,    // the pool has no room for it now: it waits until others give bytes back
    };
    // How a link stands towards the links that wait.
    enum class Standing {
        Clear,      // it draws nothing of the pool, it waits itself, or nobody waits
        InTheWay,   // it holds pool bytes another link waits for, and has not come on since it was last seen
        CameOn,     // it holds pool bytes another link waits for, and has come on since it was last seen
    };

    explicit constexpr FrameShares(const Limits& limits = program) : limits_(limits) {}

    // What a link holding `bytes` draws on the pool.
    uint64_t fromPool(uint64_t bytes) const { return bytes > limits_.freePerLink ? bytes - limits_.freePerLink : 0; }
    // A link that holds `held` bytes asks to hold `want` in all; the pool gives out `used` bytes now (this
    // link's part included).
    Verdict judge(uint64_t held, uint64_t want, uint64_t used) const;
    // A link that draws `drawn` bytes of the pool (`waiting`: it waits itself) while `othersWaiting` links
    // wait, and has taken in `takenSince` bytes since it was last seen in the way (or ended a frame:
    // `frameEnded`).
    Standing stand(uint64_t drawn, bool waiting, size_t othersWaiting, uint64_t takenSince, bool frameEnded) const;

    const Limits& limits() const { return limits_; }

private:
    Limits limits_;
};
