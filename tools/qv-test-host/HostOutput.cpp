/*
 * Escapes backslashes and control bytes so any text prints on one line, and writes each event line
 * to standard output, flushed at once.
 */
#include "HostOutput.h"

#include <cstdio>

std::string escapedText(const std::string& text) {
    std::string out;
    // Reading bytes as unsigned keeps bytes 0x80 and above out of the control test, so they pass
    // through unchanged.
    for (unsigned char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            // Holds the four characters of \xHH plus the terminator, so byte 0x1b becomes \x1b.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void hostSay(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}
