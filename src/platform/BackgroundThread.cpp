#include "platform/BackgroundThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
thread_local bool lowered = false;
}  // namespace

bool BackgroundThread::currentLowered() { return lowered; }

bool BackgroundThread::lowerCurrent(int niceSteps) {
#ifdef __linux__
    // On Linux the nice value belongs to each thread: the thread id names this one thread.
    const id_t thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return false;
    lowered = setpriority(PRIO_PROCESS, thread, current + niceSteps) == 0;
    return lowered;
#else
    (void)niceSteps;
    return false;
#endif
}
