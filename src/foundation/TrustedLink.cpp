/*
 * Uses lstat to tell whether a path is a link and who owns the link. It follows only links owned
 * by root or this user, through realpath, and opens the resulting file with O_NOFOLLOW.
 */
#include "foundation/TrustedLink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TrustedLink::Result TrustedLink::resolve(const wxString& path) {
    Result result;
    result.file = path;
    struct stat st;
    if (::lstat(path.fn_str(), &st) != 0) {
        // A path that does not exist yet stays Plain with the path itself, so open can create the
        // file there.
        if (errno != ENOENT) {
            result.kind = Kind::Unexaminable;
            result.error = errno;
        }
        return result;
    }
    if (!S_ISLNK(st.st_mode)) return result;
    result.linkOwner = st.st_uid;
    // The owner of the link itself decides, not the owner of its target.
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        result.kind = Kind::ForeignLink;
        return result;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.fn_str(), resolved)) {
        result.kind = Kind::Broken;
        result.error = errno;
        return result;
    }
    result.kind = Kind::Followed;
    result.file = wxString::FromUTF8(resolved);
    return result;
}

int TrustedLink::open(const wxString& path, int flags, mode_t mode) {
    // Broken and Unexaminable results also leave `file` as the given path, so the open call below
    // reports the error itself.
    const Result target = resolve(path);
    // Another user's link is opened as the link itself, which O_NOFOLLOW refuses (ELOOP).
    return ::open(target.file.fn_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}
