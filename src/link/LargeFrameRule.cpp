#include "link/LargeFrameRule.h"

#include <algorithm>

LargeFrameRule::Place LargeFrameRule::place(const Frame& frame) const {
    if (frame.frameBytes <= settings_.largeFrom || !frame.headerKnown || !frame.admitted) return Place::Shared;
    return frame.wholeRefused ? Place::Growing : Place::Whole;
}

size_t LargeFrameRule::blockSize(Place place, uint64_t body, size_t held, size_t now) const {
    if (place == Place::Whole) return size_t(body);
    if (place != Place::Growing || now > held || now >= body) return now;
    const uint64_t grown = std::max<uint64_t>(uint64_t(held) * 2, uint64_t(held) + settings_.leastGrowth);
    return size_t(std::min<uint64_t>(grown, body));
}
