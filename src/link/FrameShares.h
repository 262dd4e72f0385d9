// FrameShares: how the memory for partly received frames is shared among the server links, as a pure rule
// whose state is a value: the links that hold or wait, advanced by what they ask, hold and take in, and by
// the time passed in with each step (no clock of its own, no I/O, no lock).
//
// Each link's frame may take `freePerLink` bytes of its own (room for every frame of ordinary traffic, and
// for any frame whose header is not known yet); beyond that it draws on one pool shared by all links. A frame
// whose size is known draws what it needs of the pool at once (its reader asks once, for the whole frame), so
// a link granted its frame never waits in the middle of it. A link is granted what it asks when the pool has
// room for it and nobody asked before it; otherwise it waits (it is not read) and is granted in the order the
// waiting links asked, as others give bytes back (their frames are taken, or they leave). However many peers
// send large frames, together they hold at most the pool.
//
// Who gives bytes back: never a link that waits and draws nothing, as it waits because others hold. A frame
// that holds pool bytes while another link waits must arrive at the floor rate of a real device at least:
// by `grace` + n / `floorRate` after its grant, n bytes of it (so a frame of size s is whole within
// grace + s / floorRate). One that falls behind (it trickles, or sends nothing more of its frame, however
// alive it keeps its link) is overdue: its link is closed and its bytes go back. A link that draws pool
// bytes while it waits itself is a holder like any other: it comes on no further, so it is overdue too. A
// frame at the speed of a network, or of a slow USB device, is many times within the floor.
//
// Once another link waits, a holder is also reckoned afresh from that moment (or from its grant, when later):
// by `pressGrace` + m / `floorRate` after it, m bytes more of its frame. What it took in before someone waited
// buys it no time then, so a holder that sent a quick first part and then trickles is overdue within about
// pressGrace of the wait, not grace plus its head start; a frame at network speed stays ahead of it after its
// first milliseconds. A holder is overdue at the earlier of the two reckonings.
//
// Threading: a value; its owner (SharedFrameBudget) guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class FrameShares {
public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    struct Limits {
        uint64_t pool;         // bytes the links' frames may take together beyond their free bytes
        uint64_t freePerLink;  // bytes a link's frame takes without drawing on the pool
        uint64_t floorRate;    // bytes a second a frame that holds pool bytes others wait for comes on at least
        Clock::duration grace;  // ... counted from this long after its grant
        Clock::duration pressGrace;  // ... and from this long after another link began to wait for its bytes
    };
    // The program's links: 64 MiB for all, enough for a frame of the format's largest size (50 MiB) and others
    // beside it; 1 MiB each of their own (the stream keeps a buffer of up to that between frames); a frame that
    // holds the pool while others wait comes on at 1 MB a second at least (a 50 MiB answer: whole within 54 s;
    // a link at 100 KB/s falls behind about 2.2 s after its grant), and from 200 ms after another link began to
    // wait for its bytes (a link at 100 KB/s then falls behind about 220 ms into the wait; a stream that stalls
    // for one least TCP retransmission time-out, 200 ms, just as the wait begins still keeps to it).
    static constexpr Limits program{64ull << 20, 1ull << 20, 1000 * 1000, std::chrono::seconds(2),
                                    std::chrono::milliseconds(200)};

    enum class Verdict {
        Granted,  // it may hold what it asked for
        Waits,    // the pool has no room for it now, or others asked first: it waits until granted
    };

    explicit FrameShares(const Limits& limits = program) : limits_(limits) {}

    // What a link holding `bytes` draws on the pool.
    uint64_t fromPool(uint64_t bytes) const { return bytes > limits_.freePerLink ? bytes - limits_.freePerLink : 0; }

    // Link `id` (a new one joins) asks to hold `want` bytes in all at `now`, having taken in `taken` bytes of
    // its frames so far. Granted at once when it draws no more than it does, or when nobody waits and the pool
    // has room; a link that waits is granted only once it is first of those that wait (grantWaiting).
    Verdict ask(Id id, uint64_t want, uint64_t taken, Clock::time_point now);
    // Link `id`'s frames hold `bytes` now (no more than granted: a frame ended, its buffers went). True when
    // pool bytes went back (grantWaiting may have someone to grant). A link that still draws after a frame
    // ended has come on: its frame's time counts again from `now`.
    bool hold(Id id, uint64_t bytes, uint64_t taken, Clock::time_point now);
    // Link `id` has taken in `taken` bytes of its frames so far (its progress).
    void took(Id id, uint64_t taken);
    // Link `id` is gone, with what it held. True when pool bytes went back.
    bool leave(Id id);
    // Grants the links that wait, in the order they asked, while the pool has room for the first of them (one
    // that could never fit holds nobody back); returns those granted, in that order.
    std::vector<Id> grantWaiting(Clock::time_point now);
    // The links found overdue at `now` (not found before): each holds pool bytes while another link waits and
    // came on slower than the floor rate since its grant. They stay overdue until they leave.
    std::vector<Id> judge(Clock::time_point now);
    // When the next link would be overdue if nothing more came of its frame (Clock::time_point::max() when
    // nobody waits or nobody else holds): when judge() is next worth calling. Its progress counts as of its
    // last ask, hold or took.
    Clock::time_point nextDue() const;

    // How link `id` stands for its keep-alive: whether its last ask waits, so that it is not read (granted
    // since or not: until it asks again), and since when; its silence meanwhile is not held against it.
    struct Wait {
        bool waiting = false;
        Clock::time_point since{};  // the first of its asks that waited
    };
    Wait waitOf(Id id) const;

    // What the pool gives out now, to how many links, and how many wait.
    uint64_t used() const { return used_; }
    size_t drawing() const;
    size_t waiters() const { return queue_.size(); }

    const Limits& limits() const { return limits_; }

private:
    struct Link {
        uint64_t held = 0;      // bytes it holds in all
        uint64_t want = 0;      // what it waits for, while it waits
        bool waiting = false;   // in the queue of those that wait
        bool unread = false;    // its last ask waited: it is not read until it asks again
        Clock::time_point unreadSince{};
        bool overdue = false;   // judge() found it overdue
        Clock::time_point grantedAt{};  // its frame's time counts from here
        uint64_t takenAtGrant = 0;      // its progress then
        uint64_t taken = 0;             // its progress
        bool pressed = false;           // in the way of a link that waits, since pressedAt
        Clock::time_point pressedAt{};
        uint64_t takenAtPress = 0;      // its progress then
    };
    // `link` holds `want` from `now` on (drawing more than before: its frame's time starts).
    void grant(Link& link, uint64_t want, Clock::time_point now);
    // When `link`, a holder, is overdue if nothing more comes of its frame.
    Clock::time_point dueOf(const Link& link) const;
    // True when `link` draws on the pool while a link other than it waits.
    bool inTheWay(const Link& link) const;
    // Starts the fresh reckoning of each holder that has come in the way of a waiting link at `now`, and ends it
    // for those no longer in the way; after every change of who holds or waits.
    void press(Clock::time_point now);
    // `link`'s frame starts (again) at `now`: both its reckonings count from here.
    void restart(Link& link, Clock::time_point now) const;

    Limits limits_;
    std::map<Id, Link> links_;
    std::deque<Id> queue_;  // the links that wait, in the order they asked
    uint64_t used_ = 0;     // what the pool gives out
};
