// TurnBudget: how much one turn of the data-path loop may do for one socket before the loop's other sockets
// have theirs: bytes (received, and made by decoding), items (messages handed on) and time. A turn that has
// spent any of the three ends, and the socket waits for its next turn (DataPathLoop::resume). A budget given
// the loop's Waiters also ends once another socket waits that goes first (a quiet one: the answer to a waiting
// request): it asks, at most every `lookEvery` of the turn, and the turn counts as spent from then on. A turn that
// read its socket until it would block says so (markEmptied): the loop then counts the socket as quiet, and
// serves it ahead of the busy ones the next time it becomes ready (TurnScheduler). The limits of the loop's
// turns are in its TurnRules.
//
// Threading: one budget per turn, on the loop thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

class TurnBudget {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t bytes;
        size_t items;
        std::chrono::microseconds time;
    };

    // Who is asked whether another socket waits to go first (the loop; not owned).
    class Waiters {
    public:
        virtual ~Waiters() = default;
        virtual bool othersWaiting() = 0;
    };

    explicit TurnBudget(const Limits& limits, Waiters* waiters = nullptr,
                        std::chrono::microseconds lookEvery = std::chrono::microseconds(0))
        : limits_(limits), start_(Clock::now()), waiters_(waiters), lookEvery_(lookEvery), lastLook_(start_) {}

    // `bytes` were received or made.
    void spendBytes(size_t bytes) { bytes_ += bytes; }
    // One item of `bytes` was handed on.
    void spendItem(size_t bytes) {
        ++items_;
        bytes_ += bytes;
    }
    // True once the turn has used its bytes, its items or its time, or (with Waiters) another socket waits.
    bool spent() {
        if (bytes_ >= limits_.bytes || items_ >= limits_.items || yielded_) return true;
        if (limits_.time == std::chrono::microseconds::max() && !waiters_) return false;
        const Clock::time_point now = Clock::now();
        if (limits_.time != std::chrono::microseconds::max() && now - start_ >= limits_.time) return true;
        if (waiters_ && now - lastLook_ >= lookEvery_) {
            lastLook_ = now;
            yielded_ = waiters_->othersWaiting();
        }
        return yielded_;
    }
    // The share of the turn used so far, in `whole`s: the largest of the three shares, at most `whole`.
    uint64_t used(uint64_t whole) const {
        const auto share = [whole](double spent, double limit) { return limit > 0 ? spent / limit * whole : 0.0; };
        double most = std::max(share(double(bytes_), double(limits_.bytes)), share(double(items_), double(limits_.items)));
        if (limits_.time != std::chrono::microseconds::max())
            most = std::max(most, share(double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count()),
                                        double(std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.time).count())));
        return most >= double(whole) ? whole : uint64_t(most);
    }
    size_t items() const { return items_; }
    size_t bytes() const { return bytes_; }
    // The socket had nothing more to read when the turn ended (it would block).
    void markEmptied() { emptied_ = true; }
    bool emptied() const { return emptied_; }

private:
    const Limits limits_;
    const Clock::time_point start_;
    Waiters* const waiters_;
    const std::chrono::microseconds lookEvery_;
    Clock::time_point lastLook_;
    bool yielded_ = false;  // another socket waits: the turn is over
    size_t bytes_ = 0;
    size_t items_ = 0;
    bool emptied_ = false;
};
