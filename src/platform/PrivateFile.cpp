/*
 * Replaces a file in three steps: removeOldFile clears an earlier entry only when lstat shows a
 * regular file of this user, open creates the new file exclusively without following links, and
 * writeAll writes the content before the close result is checked.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool removeOldFile(const std::string& path, std::string* error) {
    struct stat old {};
    // lstat inspects a link itself rather than what it points to; a missing path needs no removal.
    if (::lstat(path.c_str(), &old) != 0) {
        if (errno == ENOENT) return true;
        return fail(error, path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(old.st_mode)) return fail(error, path + " is not a regular file; left alone");
    if (old.st_uid != ::geteuid()) return fail(error, path + " belongs to another user; left alone");
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(error, path + ": " + std::strerror(errno));
    return true;
}

bool writeAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        p += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}
}  // namespace

bool PrivateFile::replace(const std::string& path, const std::string& content, std::string* error) {
    if (!removeOldFile(path, error)) return false;
    // O_EXCL fails if anything reappeared at the path after the unlink.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(error, path + ": " + std::strerror(errno));
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, content);
    // Kept because close may change errno; a failed write then reports its own cause, not close's.
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return fail(error, path + ": " + std::strerror(written ? errno : savedErrno));
    return true;
}
