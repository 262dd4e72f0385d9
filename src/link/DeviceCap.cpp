/*
 * Applies the cap to one record at a time.
 */
#include "link/DeviceCap.h"

DeviceCap::Verdict DeviceCap::take(uint32_t address, bool gone) {
    if (gone) {
        addresses_.erase(address);
        return Verdict::Within;
    }
    if (addresses_.count(address) != 0 || addresses_.size() < limit_) {
        addresses_.insert(address);
        return Verdict::Within;
    }
    // For example, with limit 2 and known {1,2}, address 3 gives FirstBeyond, a later 4 gives
    // Beyond, and 1 still gives Within.
    if (passed_) return Verdict::Beyond;
    passed_ = true;
    return Verdict::FirstBeyond;
}
