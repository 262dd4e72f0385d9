#include "core/ConfigFileCheck.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool ownerAcceptable(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

ConfigFileCheck::Verdict refuse(const wxString& text) {
    ConfigFileCheck::Verdict verdict;
    verdict.refusal = text;
    return verdict;
}
}  // namespace

ConfigFileCheck::Verdict ConfigFileCheck::inspect(const wxString& path) {
    Verdict verdict;
    verdict.file = path;
    struct stat st;
    if (::lstat(path.fn_str(), &st) != 0) {
        if (errno == ENOENT) {
            verdict.accepted = true;
            return verdict;
        }
        return refuse(wxString::Format("The configuration file %s cannot be examined: %s", path, std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode)) {
        if (!ownerAcceptable(st.st_uid))
            return refuse(wxString::Format("The configuration file %s is a symbolic link owned by another user (uid %lu)",
                                           path, static_cast<unsigned long>(st.st_uid)));
        char resolved[PATH_MAX];
        if (!::realpath(path.fn_str(), resolved))
            return refuse(wxString::Format("The configuration file %s is a symbolic link that cannot be followed: %s",
                                           path, std::strerror(errno)));
        verdict.file = wxString::FromUTF8(resolved);
        verdict.notes += wxString::Format("The configuration file %s is a symbolic link: reads and writes go to %s\n",
                                          path, verdict.file);
    }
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
    if (file.st_mode & (S_IWGRP | S_IWOTH)) {
        ::close(fd);
        return refuse(wxString::Format("The configuration file %s can be changed by other users (mode %04o); make "
                                       "it writable by its owner only",
                                       verdict.file, static_cast<unsigned>(file.st_mode & 07777)));
    }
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
