/*
 * Creates a unique directory under /tmp for each instance with mkdtemp and deletes it recursively
 * in the destructor, while the static helpers read, write and check files by full path without
 * needing an instance.
 */
#include "driver/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = "/tmp/qvdrivertest-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the created path; if it fails, the
    // constructor throws and no directory exists.
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner access is restored on the top directory first, so remove_all is not blocked if a test
    // changed its mode.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string TempDir::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempDir::exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
