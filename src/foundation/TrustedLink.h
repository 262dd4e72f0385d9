// TrustedLink: the one rule for opening a file at a path that may be a symbolic link. A link is followed
// only when the link itself belongs to root or to the user this process runs as: a link another user
// planted in a shared folder (say /tmp) is never followed, so it cannot point our writes at a file of
// ours. The file a trusted link names is opened with O_NOFOLLOW, so a link put there later is not
// followed either.
// Stateless; any thread.
#pragma once

#include <sys/types.h>

#include <wx/string.h>

class TrustedLink {
public:
    enum class Kind {
        Plain,        // no link (or nothing yet) at the path: `file` is the path
        Followed,     // a link of root or this user: `file` is the file it names
        ForeignLink,  // a link of another user (`linkOwner`): not followed
        Broken,       // a link of root or this user that cannot be followed (`error`)
        Unexaminable  // the path cannot be examined (`error`)
    };
    struct Result {
        Kind kind = Kind::Plain;
        wxString file;      // the file to open (the path itself unless a trusted link was followed)
        uid_t linkOwner = 0;
        int error = 0;
    };

    static Result resolve(const wxString& path);
    // Opens what `path` names by the rule above with `flags | O_NOFOLLOW | O_CLOEXEC` (and `mode` for a file
    // it creates). Returns the descriptor, or -1 with errno set (ELOOP for another user's link).
    static int open(const wxString& path, int flags, mode_t mode = 0);
};
