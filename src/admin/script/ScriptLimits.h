// ScriptLimits: what one evaluation, or one call into the script from the host, may use. Going over any
// of them ends that evaluation with an ordinary ScriptError naming the limit; the script cannot catch it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace script {

struct ScriptLimits {
    uint64_t maxSteps = 20000000;          // evaluated nodes; long strings cost one step per 64 bytes made,
                                           // a throw and every frame it unwinds cost steps too
    int maxCallDepth = 0;                  // nested script function calls (0: as deep as the stack allows)
    size_t maxStringBytes = 64u << 20;     // the longest string a script may make
    size_t maxScriptBytes = 1u << 20;      // the longest text eval() accepts
    size_t maxStackBytes = 64u << 20;      // native stack the evaluator may use below its entry point, at
                                           // most: less when the thread has less (StackBudget)
    uint64_t maxOutputBytes = 4u << 20;    // bytes print() and host output (Engine::chargeOutput) may write
    size_t maxLiveBytes = 64u << 20;       // bytes held by all live strings and containers of the engine
    uint32_t maxMillis = 2000;             // wall-clock time of one evaluation or call; 0: no time limit
};

}  // namespace script
