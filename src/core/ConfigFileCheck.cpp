/*
 * Decides whether a configuration path may be used. TrustedLink resolves the path once, then the
 * resolved file is opened without following links and judged by fstat on that descriptor. It is
 * refused unless it is a regular file owned by root or the effective user and not writable by
 * group or others. A refusal returns a fresh Verdict holding only the refusal text, notes collect
 * sentences for the log, and a file that does not exist yet is accepted.
 */
#include "core/ConfigFileCheck.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/TrustedLink.h"

namespace {
// A process running as root (effective uid 0) therefore accepts only root-owned files.
bool ownerAcceptable(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// The verdict keeps accepted false and file empty, so a refusal carries no path to use.
ConfigFileCheck::Verdict refuse(const wxString& text) {
    ConfigFileCheck::Verdict verdict;
    verdict.refusal = text;
    return verdict;
}
}  // namespace

ConfigFileCheck::Verdict ConfigFileCheck::inspect(const wxString& path) {
    Verdict verdict;
    const TrustedLink::Result target = TrustedLink::resolve(path);
    // Set before the switch so the Followed note can name the target.
    verdict.file = target.file;
    switch (target.kind) {
        case TrustedLink::Kind::Unexaminable:
            return refuse(wxString::Format("The configuration file %s cannot be examined: %s", path,
                                           std::strerror(target.error)));
        case TrustedLink::Kind::ForeignLink:
            return refuse(wxString::Format("The configuration file %s is a symbolic link owned by another user (uid %lu)",
                                           path, static_cast<unsigned long>(target.linkOwner)));
        case TrustedLink::Kind::Broken:
            return refuse(wxString::Format("The configuration file %s is a symbolic link that cannot be followed: %s",
                                           path, std::strerror(target.error)));
        case TrustedLink::Kind::Followed:
            verdict.notes += wxString::Format(
                "The configuration file %s is a symbolic link: reads and writes go to %s\n", path, verdict.file);
            break;
        case TrustedLink::Kind::Plain:
            break;
    }
    // O_NOFOLLOW makes the open fail if the resolved name has become a link, and that failure is
    // refused below. O_NONBLOCK keeps a FIFO from blocking the open, and the S_ISREG test then
    // refuses it. Every later test reads this descriptor, so it judges the file that was opened.
    int fd = ::open(verdict.file.fn_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {  // a link to a file that does not exist yet
            verdict.accepted = true;
            return verdict;
        }
        return refuse(wxString::Format("The configuration file %s cannot be opened: %s", verdict.file,
                                       std::strerror(errno)));
    }
    struct stat file;
    bool statted = ::fstat(fd, &file) == 0;
    if (!statted || !S_ISREG(file.st_mode)) {
        ::close(fd);
        return refuse(wxString::Format("The configuration file %s is not a regular file", verdict.file));
    }
    if (!ownerAcceptable(file.st_uid)) {
        ::close(fd);
        return refuse(wxString::Format("The configuration file %s belongs to another user (uid %lu); it must belong "
                                       "to root or to the user the client runs as",
                                       verdict.file, static_cast<unsigned long>(file.st_uid)));
    }
    // Group or other write bits are refused even when reading is allowed. The message shows the
    // permission and special bits only, e.g. 0664.
    if (file.st_mode & (S_IWGRP | S_IWOTH)) {
        ::close(fd);
        return refuse(wxString::Format("The configuration file %s can be changed by other users (mode %04o); make "
                                       "it writable by its owner only",
                                       verdict.file, static_cast<unsigned>(file.st_mode & 07777)));
    }
    // Only the owner may chmod, hence the uid test. Masking with 0700 turns 0644 or 0640 into
    // 0600. A failed chmod only adds a note, and the file is still accepted.
    if ((file.st_mode & 077) && file.st_uid == ::geteuid()) {
        if (::fchmod(fd, file.st_mode & 0700) == 0)
            verdict.notes += wxString::Format("The configuration file %s was readable by other users: made owner-only\n",
                                              verdict.file);
        else
            verdict.notes += wxString::Format("The configuration file %s is readable by other users and cannot be made "
                                              "owner-only: %s\n",
                                              verdict.file, std::strerror(errno));
    }
    ::close(fd);
    verdict.accepted = true;
    return verdict;
}
