/*
 * Applies HeapTuning's mapping and trim thresholds through mallopt, which returns 1 on success;
 * the result is false when either is refused or the C library does not define them.
 */
#include "entry/HeapTuning.h"

#include <malloc.h>

bool HeapTuning::applyForTraffic() {
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
    return mallopt(M_MMAP_THRESHOLD, int(mappedFromBytes)) == 1 && mallopt(M_TRIM_THRESHOLD, int(keptFreeBytes)) == 1;
#else
    return false;
#endif
}
