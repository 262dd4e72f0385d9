// StackBudget: how much native stack the calling thread still has below a point, less a reserve kept for
// host functions, the C++ runtime and the sanitizers, so that the parser and the evaluator can let scripts
// nest as deeply as the thread that runs them allows and stop with an error before the stack runs out.
// The thread's stack bounds are measured once per thread. Any thread.
#pragma once

#include <cstddef>

namespace script {

class StackBudget {
public:
    // The bytes below `here` (an address in the caller's frame) that may still be used.
    static size_t below(const char* here);
    // The bytes used between `base` and `here` (the stack grows down).
    static size_t used(const char* base, const char* here) {
        return size_t(here < base ? base - here : here - base);
    }
};

}  // namespace script
