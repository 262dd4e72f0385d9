// PostPatience: how long a post has waited for room, counted in the time its thread was awake to wait. The
// poster waits in slices; a slice that ends much later than it was due (the thread, so the whole client, was
// held: stopped, paused, starved) counts only its own length, so a client frozen past the patience still
// leaves the main thread its time to make room before the post is refused, and the poster always looks at
// the lane again after its last slice before it gives up.
// A pure policy: the time each slice took comes in, no clock of its own.
#pragma once

#include <algorithm>
#include <chrono>

class PostPatience {
public:
    using Duration = std::chrono::steady_clock::duration;
    // A poster's waits are sliced in this many parts of the patience (at least `leastSlice` each).
    static constexpr int slices = 8;
    static constexpr std::chrono::milliseconds leastSlice{10};

    explicit PostPatience(Duration patience)
        : left_(patience), slice_(std::max<Duration>(patience / slices, leastSlice)) {}

    // True while the poster may wait more.
    bool left() const { return left_ > Duration::zero(); }
    // How long the next slice of the wait lasts at most.
    Duration nextSlice() const { return std::min(slice_, left_); }
    // A slice that was to last `due` ended `took` after it began (sooner when woken): it counts `took`, but
    // no more than `due`.
    void waited(Duration due, Duration took) { left_ -= std::min(std::max(took, Duration::zero()), due); }

private:
    Duration left_;
    const Duration slice_;
};
