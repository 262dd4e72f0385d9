// PythonOracle: runs a short script under Debian's /usr/bin/python3 and returns what it printed, so tests
// can check our codecs against independent libraries (python3-base58, python3-pycryptodome).
#pragma once

#include <string>
#include <vector>

namespace PythonOracle {
// The script's standard output split into lines; empty when python3 or a module is missing (the caller
// then skips).
std::vector<std::string> run(const std::string& script);
std::string hex(const unsigned char* bytes, size_t length);
}  // namespace PythonOracle
