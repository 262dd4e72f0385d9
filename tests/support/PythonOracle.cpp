/*
 * Runs a Python script by writing it to a mkstemp file and reading its standard output through
 * popen, deleting the file afterwards; hex() spells bytes as lowercase hex for comparison with
 * what such scripts print.
 */
#include "support/PythonOracle.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace PythonOracle {

std::vector<std::string> run(const std::string& script) {
    std::vector<std::string> lines;
    char path[] = "/tmp/qv-oracle-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return lines;
    close(fd);
    // The temporary stream flushes and closes at the end of this statement, before python3 reads
    // the file.
    std::ofstream(path) << script;
    const std::string command = std::string("/usr/bin/python3 ") + path + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe)) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        // A non-zero exit, such as a failed import, drops every line, so the caller sees the same
        // empty result as when python3 is absent.
        if (pclose(pipe) != 0) lines.clear();
    }
    unlink(path);
    return lines;
}

std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // High nibble first: the byte 0xA5 becomes "a5".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace PythonOracle
