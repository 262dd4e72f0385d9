#include "entry/ProcessEnd.h"

#include <unistd.h>

#include <cstdio>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Flushes every C output stream and runs the sanitizer leak check when it is built in; _exit then
// skips atexit handlers and static destructors.
void ProcessEnd::now(int status) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    _exit(status);
}
