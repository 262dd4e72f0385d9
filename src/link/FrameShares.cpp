#include "link/FrameShares.h"

FrameShares::Verdict FrameShares::judge(uint64_t held, uint64_t want, uint64_t used, size_t drawing) const {
    const uint64_t has = fromPool(held), needs = fromPool(want);
    if (needs <= has) return Verdict::Granted;
    const size_t sharers = drawing + (has == 0 ? 1 : 0);
    if (needs > share(sharers)) return Verdict::WaitsAtShare;
    if (used - has + needs > limits_.pool) return Verdict::Waits;
    return Verdict::Granted;
}
