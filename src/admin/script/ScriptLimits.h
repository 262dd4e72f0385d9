// ScriptLimits: what one evaluation, or one call into the script from the host, may use. Going over any
// of them ends that evaluation with an ordinary ScriptError; the script cannot catch it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace script {

struct ScriptLimits {
    uint64_t maxSteps = 20000000;          // evaluated nodes; long strings cost one step per 64 bytes made
    int maxCallDepth = 200;                // nested script function calls
    size_t maxStringBytes = 64u << 20;     // the longest string a script may make
    size_t maxScriptBytes = 1u << 20;      // the longest text eval() accepts
    size_t maxStackBytes = 4u << 20;       // native stack the evaluator may use below its entry point
};

}  // namespace script
