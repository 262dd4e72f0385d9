// DropBudget: bounds how much a peer can make its reader take in only to throw away (messages of a type
// nobody handles, answers for a device not bound through the link, messages too short for their layout,
// records beyond what the program keeps). A peer that speaks the protocol drops little: a few answers in
// flight when a device is released, now and then a message of a newer version. One that floods junk spends
// the budget, and its link then pauses: its reader waits before it handles more, the link's socket is no
// longer read, and the peer is held back by its own connection instead of taking the machine's processors
// from the other links.
//
// The budget holds `burst` bytes and refills at `perSecond` bytes a second (up to `burst` again); each drop
// costs what it really cost the reader: its bytes and `perDrop` more for taking in one message at all, so that
// a flood of small drops counts too, while a server that now and then sends a small message of a newer kind
// spends next to nothing. A drop may take the budget below zero (a drop is never refused); the pause then
// lasts until it has refilled to zero.
//
// Threading: locked; any thread. inDebt() reads one atomic flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

class DropBudget {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        double burst;      // bytes
        double perSecond;  // bytes a second
        size_t perDrop;    // bytes a drop costs besides its own: taking in one message
    };
    // A server link: 16 MiB at once (a released device's answers in flight), then 4 MiB a second; a drop
    // costs 1 KiB besides its bytes (about what reading, framing, handing over and freeing one message costs
    // next to copying its bytes; the handler's queue counts a message so too), so about 15,000 small drops at
    // once and 3,900 a second, while 1,000 small messages a second of a kind the client does not know take a
    // quarter of the refill and never pause the link.
    static constexpr Limits serverLink{16.0 * 1024 * 1024, 4.0 * 1024 * 1024, 1024};

    explicit DropBudget(const Limits& limits = serverLink);

    // What a drop of `bytes` costs under `limits`.
    static double cost(const Limits& limits, size_t bytes) { return double(bytes) + double(limits.perDrop); }

    // A drop of `bytes` at `now`; true when it took the budget into debt (it was not in debt before).
    bool charge(size_t bytes, Clock::time_point now);
    // How long from `now` until the budget is back at zero: zero when it is not in debt.
    Clock::duration pauseLeft(Clock::time_point now);
    // True from the drop that took the budget below zero until pauseLeft() next finds it refilled.
    bool inDebt() const { return inDebt_.load(std::memory_order_relaxed); }

private:
    void refill(Clock::time_point now);

    std::mutex mutex_;
    const Limits limits_;
    double bytes_;  // what the budget holds now (negative: in debt)
    Clock::time_point refilledAt_{};
    std::atomic<bool> inDebt_{false};
};
