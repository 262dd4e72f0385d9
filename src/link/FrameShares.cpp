#include "link/FrameShares.h"

FrameShares::Verdict FrameShares::judge(uint64_t held, uint64_t want, uint64_t used) const {
    const uint64_t has = fromPool(held), needs = fromPool(want);
    if (needs <= has || used - has + needs <= limits_.pool) return Verdict::Granted;
    return Verdict::Waits;
}

FrameShares::Standing FrameShares::stand(uint64_t drawn, bool waiting, size_t othersWaiting, uint64_t takenSince,
                                         bool frameEnded) const {
    if (drawn == 0 || waiting || othersWaiting == 0) return Standing::Clear;
    return frameEnded || takenSince >= limits_.progressBytes ? Standing::CameOn : Standing::InTheWay;
}
