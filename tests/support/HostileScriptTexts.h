// The hostile script texts that the script budget's tests and its benchmark both read: each one as long or as
// deep as a server's administration document can make it. Header only; no I/O.
#pragma once

#include <string>

namespace hostiletexts {

// 40,000 string interpolations, each inside the last.
inline std::string nestedInterpolations() {
    std::string text = "var s = ";
    for (int i = 0; i < 40000; ++i) text += "\"${";
    text += "1";
    for (int i = 0; i < 40000; ++i) text += "}\"";
    return text;
}

// 60,000 if blocks, each inside the last.
inline std::string nestedIfs() {
    std::string text = "var x = true\n";
    for (int i = 0; i < 60000; ++i) text += "if (x) {";
    return text + "x = false" + std::string(60000, '}');
}

// One expression "1+1+1..." as long as the 1 MiB text limit allows.
inline std::string longestChain() {
    std::string text = "var x = 1";
    while (text.size() + 2 <= (1u << 20)) text += "+1";
    return text;
}

// Declarations of one-item vectors, as many as the 1 MiB text limit allows.
inline std::string manyStatements() {
    std::string text;
    while (text.size() + 12 <= (1u << 20)) text += "var a = [1]\n";
    return text;
}

}  // namespace hostiletexts
