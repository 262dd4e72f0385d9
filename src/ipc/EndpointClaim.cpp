/*
 * Claims an endpoint path by letting EndpointNode prepare the node there and, only when that is
 * refused, removing what sits there and preparing a node created afresh. Removal unlinks anything
 * but a directory, tries rmdir on a directory and falls back to TreeRemoval for one with content.
 * fifo and directory bind claim to the matching EndpointNode check, wrapped by reported, and to
 * mkfifo or mkdir; lockFile skips the check and creates a regular file exclusively.
 */
#include "ipc/EndpointClaim.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry/UniqueFd.h"
#include "ipc/TreeRemoval.h"

namespace {
// Runs `prepare` and gives its reason to `why` as text for the log; errno stays as `prepare` left it.
template <typename Prepare>
EndpointNode::Result reported(wxString* why, const Prepare& prepare) {
    std::string text;
    const EndpointNode::Result result = prepare(&text);
    // Saved because the wxString conversion may call library code that sets errno, and callers
    // later quote strerror(errno).
    const int saved = errno;
    *why = wxString::FromUTF8(text.data(), text.size());
    errno = saved;
    return result;
}
}  // namespace

bool EndpointClaim::removeNode(const std::string& path, wxString* description, wxString* note) {
    struct stat st;
    // lstat examines a link itself, not its target; a path that does not exist is already free,
    // and any other failure returns false with lstat's errno.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    const std::string described = EndpointNode::describe(st);
    *description = wxString::FromUTF8(described.data(), described.size());
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (::rmdir(path.c_str()) == 0) return true;
    // A directory with content fails rmdir with ENOTEMPTY or EEXIST, depending on the system; any
    // other errno is a failure kept for the caller.
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    const TreeRemoval::Outcome removal = TreeRemoval::takeAway(path);
    if (!removal.freed) {
        errno = removal.error;
        return false;
    }
    // The path is free but part of the tree survived elsewhere; claim appends this note to its
    // replacement sentence.
    if (!removal.whole)
        *note = wxString::Format(" (%lu nodes of it removed, the rest left in %s)",
                                 static_cast<unsigned long>(removal.removed), removal.leftIn);
    return true;
}

EndpointNode::Result EndpointClaim::claim(const std::string& path, const Prepare& prepare, int (*make)(const char*),
                                          const char* what, wxString* error, wxString* replaced) {
    replaced->clear();
    EndpointNode::Result result = prepare(error);
    if (result != EndpointNode::Result::Refused) return result;
    wxString old, note;
    if (!removeNode(path, &old, &note)) {
        // An empty description means lstat failed for a reason other than ENOENT, so the
        // preparer's reason stays and the removal error is appended to it.
        if (!old.empty())
            *error = wxString::Format("%s is %s, which this user cannot remove (%s)", path, old, std::strerror(errno));
        else
            *error += wxString::Format(" (and it cannot be removed: %s)", std::strerror(errno));
        return result;
    }
    if (make(path.c_str()) != 0) {  // exclusive: a node that reappeared meanwhile is not taken
        *error = wxString::Format("cannot create %s %s: %s", what, path, std::strerror(errno));
        return EndpointNode::Result::Refused;
    }
    *replaced = wxString::Format("replaced %s at %s with its own %s%s", old, path, what, note);
    // The fresh node is checked again and its id filled in; this result is final, so a second
    // refusal is not replaced.
    return prepare(error);
}

EndpointNode::Result EndpointClaim::fifo(const std::string& path, mode_t mode, NodeId* id, wxString* error,
                                         wxString* replaced) {
    return claim(
        path, [&](wxString* why) { return reported(why, [&](std::string* text) { return EndpointNode::prepareFifo(path, mode, id, text); }); },
        [](const char* p) { return ::mkfifo(p, 0600); }, "named pipe", error, replaced);
}

EndpointNode::Result EndpointClaim::directory(const std::string& path, mode_t mode, NodeId* id, wxString* error,
                                              wxString* replaced) {
    return claim(
        path, [&](wxString* why) {
            return reported(why, [&](std::string* text) { return EndpointNode::prepareDirectory(path, mode, id, text); });
        },
        [](const char* p) { return ::mkdir(p, 0700); }, "directory", error, replaced);
}

bool EndpointClaim::lockFile(const std::string& path, mode_t mode, NodeId* id, wxString* error) {
    wxString old, note;
    removeNode(path, &old, &note);
    // O_EXCL with O_NOFOLLOW makes this fail when any node, a link included, is still at the path;
    // fchmod then sets `mode` without the umask that narrows the mode given to open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st;
    if (!fd.valid() || ::fchmod(fd.get(), mode) != 0 || ::fstat(fd.get(), &st) != 0) {
        *error = wxString::Format("cannot create %s: %s", path, std::strerror(errno));
        return false;
    }
    *id = NodeId{st.st_dev, st.st_ino};
    return true;
}
