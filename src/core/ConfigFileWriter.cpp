/*
 * Replaces a file whole. The bytes go to a new file that mkstemp creates beside the target; it is
 * given mode 0600, synced and renamed over the target. On any failure the new file is unlinked,
 * the target is left as it was, and error holds one sentence.
 */
#include "core/ConfigFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Reads errno, so it is called straight after the failing call.
wxString failure(const char* what, const wxString& path) {
    return wxString::Format("cannot %s %s: %s", what, path, std::strerror(errno));
}
}  // namespace

bool ConfigFileWriter::replace(const wxString& path, const std::string& bytes, wxString* error) {
    const wxScopedCharBuffer target = path.fn_str();
    // Same directory as the target, so the rename stays on one file system; mkstemp replaces the
    // six Xs.
    std::string pattern = std::string(target.data()) + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = ::mkstemp(temp.data());  // O_EXCL, mode 0600
    if (fd < 0) {
        *error = failure("create a new configuration file beside", path);
        return false;
    }
    const wxString tempName = wxString::FromUTF8(temp.data());
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            if (n == 0) errno = ENOSPC;
            *error = failure("write", tempName);
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok && ::fchmod(fd, 0600) != 0) {
        *error = failure("set the mode of", tempName);
        ok = false;
    }
    // Synced before the rename, so the content is on disk before it takes the target's name.
    if (ok && ::fsync(fd) != 0) {
        *error = failure("write", tempName);
        ok = false;
    }
    // The close runs even after a failure, but its error is kept only when nothing failed earlier,
    // so error names the first cause.
    if (::close(fd) != 0 && ok) {
        *error = failure("write", tempName);
        ok = false;
    }
    if (ok && ::rename(temp.data(), target.data()) != 0) {
        *error = failure("replace", path);
        ok = false;
    }
    if (!ok) ::unlink(temp.data());
    return ok;
}
