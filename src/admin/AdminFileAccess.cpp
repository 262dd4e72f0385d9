/*
 * Gives the administration script file access only to paths the user chose in this dialog run.
 * Those paths are kept in two sets: mayRead accepts a path from either set, and mayWrite accepts
 * only one chosen for saving. Each file function first asks the matching gate, so a refused path
 * is logged and gives false, 0 or an empty string before any file is touched. Paths are compared
 * as exact strings, so another spelling of the same file is refused.
 */
#include "admin/AdminFileAccess.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wx/log.h>

#include "admin/AdminScriptText.h"

namespace {
// stat follows symbolic links, and anything but a regular file (a directory, a device) counts as
// unmeasurable.
bool statFile(const std::string& path, uint64_t* size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *size = uint64_t(info.st_size);
    return true;
}
}  // namespace

void AdminFileAccess::choseForOpen(const std::string& path) {
    if (!path.empty()) openable_.insert(path);
}

void AdminFileAccess::choseForSave(const std::string& path) {
    if (!path.empty()) writable_.insert(path);
}

bool AdminFileAccess::mayRead(const std::string& path, const char* function) const {
    if (openable_.count(path) || writable_.count(path)) return true;
    wxLogError("%s refused: the user did not choose the file \"%s\" in this dialog", function, wxString::FromUTF8(path));
    return false;
}

bool AdminFileAccess::mayWrite(const std::string& path, const char* function) const {
    if (writable_.count(path)) return true;
    wxLogError("%s refused: the user did not choose the file \"%s\" for saving in this dialog", function,
               wxString::FromUTF8(path));
    return false;
}

bool AdminFileAccess::appendFile(const std::string& path, const std::string& hex) {
    if (!mayWrite(path, "AppendFile")) return false;
    // "ab" creates an absent file, and the file is opened before the hex is decoded, so an empty
    // or one-character hex still creates the file and succeeds.
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) {
        wxLogError("AppendFile could not open \"%s\": %s", wxString::FromUTF8(path), std::strerror(errno));
        return false;
    }
    const std::vector<uint8_t> bytes = AdminScriptText::decodeHex(hex);
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool AdminFileAccess::deleteFile(const std::string& path) {
    if (!mayWrite(path, "DeleteFile")) return false;
    struct stat info {};
    // lstat does not follow links, so a missing path already counts as success, while a dangling
    // link is still removed.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
    if (std::remove(path.c_str()) == 0) return true;
    wxLogError("DeleteFile could not remove \"%s\": %s", wxString::FromUTF8(path), std::strerror(errno));
    return false;
}

uint64_t AdminFileAccess::fileSize(const std::string& path) {
    uint64_t size = 0;
    if (!mayRead(path, "GetFileSize") || !statFile(path, &size)) return 0;
    // Example: 5 GiB (0x140000000) gives 0x40000000.
    return size & 0xFFFFFFFFu;
}

std::string AdminFileAccess::fileData(const std::string& path) {
    uint64_t size = 0;
    if (!mayRead(path, "GetFileData") || !statFile(path, &size)) return std::string();
    // Checked on the measured size, before the file is opened.
    if (size > kMaxReadBytes) {
        wxLogError("GetFileData refused \"%s\": %llu bytes, more than the %llu allowed", wxString::FromUTF8(path),
                   static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxReadBytes));
        return std::string();
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::string();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A file that shrank since it was measured gives the bytes that were there.
    bytes.resize(bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return AdminScriptText::escapeBytes(bytes.data(), bytes.size());
}
