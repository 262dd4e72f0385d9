/*
 * Sets the process-wide default thread stack size through a default attribute object, so threads
 * created later without a size of their own use it.
 */
#include "platform/ThreadStacks.h"

#include <pthread.h>

size_t ThreadStacks::defaultSize() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // 4 MiB (4 << 20 = 4194304 bytes) under sanitizers; 1 MiB otherwise.
    return size_t(4) << 20;
#else
    return size_t(1) << 20;
#endif
}

bool ThreadStacks::useDefaultSize() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool set = pthread_attr_setstacksize(&attributes, defaultSize()) == 0 &&
                     pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
    return set;
}
