/*
 * Creates, opens, checks and removes the filesystem nodes of the command interface: named pipes,
 * their directory and socket paths. Checks open the path with O_NOFOLLOW and inspect the opened
 * descriptor with fstat, so the node that was checked is the one used. A NodeId (device and inode)
 * taken at preparation lets openFifo refuse, and removeIfSame skip, a different node found later
 * at the same path. Pipes may belong to this effective user or root; directories only to this
 * user.
 */
#include "entry/EndpointNode.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "entry/UniqueFd.h"

namespace {
NodeId idOf(const struct stat& st) { return NodeId{st.st_dev, st.st_ino}; }

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISSOCK(mode)) return "a socket";
    return "a node";
}

// "user <name> (uid <n>)", or "uid <n>" for a user without an entry.
std::string userText(uid_t uid) {
    const std::string number = std::to_string(static_cast<unsigned long>(uid));
    passwd entry{}, *found = nullptr;
    // The buffer size is fixed. If getpwuid_r fails with it, for example with ERANGE, the text
    // falls back to the bare uid.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return "uid " + number;
    return "user " + std::string(found->pw_name) + " (uid " + number + ")";
}
}  // namespace

bool EndpointNode::ownerAcceptable(uid_t owner) { return owner == geteuid() || owner == 0; }

EndpointNode::Result EndpointNode::prepareFifo(const std::string& path, mode_t mode, NodeId* id, std::string* error) {
    // A new pipe starts at 0600 and gets `mode` from fchmod below. An existing node (EEXIST) is
    // reused and must pass the checks that follow.
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
        int saved = errno;
        *error = "cannot create named pipe " + path + ": " + std::strerror(saved);
        errno = saved;
        return Result::CreateFailed;
    }
    // O_NONBLOCK lets a read-only open of a pipe return without a writer. O_NOFOLLOW turns a
    // symbolic link into ELOOP, which is reported as Refused.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        int saved = errno;
        *error = saved == ELOOP ? "refusing " + path + ": it is a symbolic link"
                                : "cannot open named pipe " + path + ": " + std::strerror(saved);
        errno = saved;
        return saved == ELOOP ? Result::Refused : Result::CreateFailed;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        *error = "refusing " + path + ": it is not a named pipe";
        return Result::Refused;
    }
    if (!ownerAcceptable(st.st_uid)) {
        *error = "refusing " + path + ": it belongs to another user (uid " +
                 std::to_string(static_cast<unsigned long>(st.st_uid)) + ")";
        return Result::Refused;
    }
    // A failed fchmod is an error only on this user's own pipe. A root-owned pipe whose mode
    // cannot be changed is accepted as it is.
    if ((st.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0 && st.st_uid == geteuid()) {
        *error = "cannot set the mode of " + path + ": " + std::strerror(errno);
        return Result::CreateFailed;
    }
    *id = idOf(st);
    return Result::Ok;
}

int EndpointNode::openFifo(const std::string& path, int access, const NodeId& expected) {
    UniqueFd fd(::open(path.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return -1;
    // An invalid `expected` accepts any pipe. A pipe with another device or inode sets ESTALE so
    // the caller can tell a replaced node apart.
    if (!S_ISFIFO(st.st_mode) || (expected.valid() && !(idOf(st) == expected))) {
        errno = ESTALE;
        return -1;
    }
    // release passes ownership of the descriptor to the caller, who must close it.
    return fd.release();
}

EndpointNode::Result EndpointNode::prepareDirectory(const std::string& path, mode_t mode, NodeId* id,
                                                    std::string* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create directory " + path + ": " + std::strerror(errno);
        return Result::CreateFailed;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        *error = "refusing " + path + ": it is not a directory (" + std::strerror(errno) + ")";
        return Result::Refused;
    }
    struct stat st;
    // Root's directory too is refused: this process could not make its socket and pipe key in it.
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *error = "refusing " + path + ": it belongs to another user";
        return Result::Refused;
    }
    if ((st.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0) {
        *error = "cannot set the mode of " + path + ": " + std::strerror(errno);
        return Result::CreateFailed;
    }
    *id = idOf(st);
    return Result::Ok;
}

bool EndpointNode::clearSocketPath(const std::string& path, std::string* error) {
    struct stat st;
    // A missing path counts as already cleared. Any other lstat failure returns false without
    // setting `error`.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) {
        *error = "refusing " + path + ": it is not a socket";
        return false;
    }
    // ENOENT here means the socket vanished after the lstat; the path is clear all the same.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove the old socket " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

NodeId EndpointNode::identify(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return NodeId{};
    return idOf(st);
}

void EndpointNode::removeIfSame(const std::string& path, const NodeId& id) {
    struct stat st;
    // Only a node whose device and inode still match is removed, so a node put at the path since
    // is left alone. Directories go through rmdir, which leaves a non-empty one in place.
    if (!id.valid() || ::lstat(path.c_str(), &st) != 0 || !(idOf(st) == id)) return;
    if (S_ISDIR(st.st_mode))
        ::rmdir(path.c_str());
    else
        ::unlink(path.c_str());
}

std::string EndpointNode::describe(const struct stat& st) {
    return std::string(kindOf(st.st_mode)) + " of " + userText(st.st_uid);
}
