// libFuzzer target: arbitrary bytes as a server's administration document through the document check,
// under small limits so that every limit is reached. Besides not crashing: an accepted document keeps
// within the limits, and its layout, checked again, is accepted unchanged with the same script presence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "admin/AdminDocumentCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AdminDocumentLimits limits;
    limits.maxDocumentBytes = 1 << 16;
    limits.maxScriptBytes = 1 << 12;
    limits.maxLayoutBytes = 1 << 13;
    limits.maxElements = 200;
    limits.maxObjects = 50;
    limits.maxDepth = 12;
    limits.maxTextBytes = 256;
    limits.maxTagBytes = 256;
    const AdminDocumentCheck check(limits);
    const AdminDocumentVerdict verdict = check.check(data, size);
    if (verdict.outcome != AdminDocumentVerdict::Outcome::accepted) {
        if (verdict.reason.empty()) std::abort();
        return 0;
    }
    if (verdict.layout.size() > limits.maxLayoutBytes || verdict.script.size() > limits.maxScriptBytes) std::abort();
    const AdminDocumentVerdict again =
        check.check(reinterpret_cast<const uint8_t*>(verdict.layout.data()), verdict.layout.size());
    if (again.outcome != AdminDocumentVerdict::Outcome::accepted || again.layout != verdict.layout ||
        again.hasScript != verdict.hasScript || !again.script.empty()) {
        std::abort();
    }
    return 0;
}
