/*
 * Whole only when larger than largeFrom, its header known and admitted; otherwise Shared.
 */
#include "link/LargeFrameRule.h"

LargeFrameRule::Place LargeFrameRule::place(const Frame& frame) const {
    if (frame.frameBytes <= settings_.largeFrom || !frame.headerKnown || !frame.admitted) return Place::Shared;
    return Place::Whole;
}
