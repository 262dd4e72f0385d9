#include "entry/HeapTuning.h"

#include <malloc.h>

bool HeapTuning::applyForTraffic() {
#ifdef M_TRIM_THRESHOLD
    return mallopt(M_TRIM_THRESHOLD, int(keptFreeBytes)) == 1;
#else
    return false;
#endif
}
