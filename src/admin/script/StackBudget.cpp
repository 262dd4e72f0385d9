#include "admin/script/StackBudget.h"

#include <pthread.h>

#include <algorithm>

namespace script {
namespace {
constexpr size_t kReserve = 512u << 10;      // for host functions and the runtime below the last check
constexpr size_t kUnknownStack = 1u << 20;   // what is assumed when the bounds cannot be read

// The lowest address of this thread's stack, or null when it cannot be read.
const char* stackLow() {
    thread_local const char* low = [] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return static_cast<const char*>(nullptr);
        void* address = nullptr;
        size_t size = 0;
        const bool known = pthread_attr_getstack(&attributes, &address, &size) == 0;
        pthread_attr_destroy(&attributes);
        return known ? static_cast<const char*>(address) : nullptr;
    }();
    return low;
}
}  // namespace

size_t StackBudget::below(const char* here) {
    const char* low = stackLow();
    const size_t free = (low && here > low) ? size_t(here - low) : kUnknownStack;
    // A small stack keeps a quarter of itself in reserve rather than all of it.
    const size_t reserve = std::min(kReserve, free / 4);
    return free - reserve;
}

}  // namespace script
