// countOf: how many times `part` stands in `text`, counted without overlap (each search goes on after the
// previous match); 0 for an empty `part`. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

inline size_t countOf(const std::string& text, const std::string& part) {
    if (part.empty()) return 0;
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace testsupport
