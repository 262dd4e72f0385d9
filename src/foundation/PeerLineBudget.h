// PeerLineBudget: bounds the log lines (and shown messages) that one peer can cause, however their texts
// vary. The first `burst` lines pass at once, so the start of a burst is seen; after that the budget refills
// by one line per `interval` (up to `burst` again). Lines over the budget are held back and counted; the count
// is handed out to be logged with the next line that passes (at most an interval after the first line held
// back, as the budget has refilled by then). So a peer that floods grows the log by about two lines per
// interval: one of its own and one count of what was left out.
//
// Threading: locked; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

class PeerLineBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit PeerLineBudget(size_t burst = 10, Clock::duration interval = std::chrono::seconds(1));

    // True when a line may be written at `now`. *heldBack is the count of lines held back to report now (the
    // caller logs it before the line, if any), else 0; the count starts afresh once handed out.
    bool admit(Clock::time_point now, size_t* heldBack);
    // The lines held back and not yet reported (for the peer's last words); the count starts afresh.
    size_t takeHeldBack();

private:
    void refill(Clock::time_point now);

    std::mutex mutex_;
    const double burst_;
    const Clock::duration interval_;
    double lines_;                  // lines the budget allows now (fractions refill over time)
    Clock::time_point refilledAt_{};
    size_t heldBack_ = 0;
    Clock::time_point firstHeldAt_{};  // when the first line of the unreported count was held back
};
