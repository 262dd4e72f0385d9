#include "dialogs/CertificatePathCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <wx/arrstr.h>

#include "platform/RegularFile.h"

namespace {
// Why `path` cannot serve as a certificate file, empty when it can.
wxString problemOf(const wxString& path, bool readHere) {
    if (readHere) {
        std::string bytes;
        return RegularFile::read(path, RegularFile::maxCredentialBytes, &bytes);
    }
    struct stat info;
    if (::stat(path.fn_str(), &info) != 0) {
        const int error = errno;
        // The service may be allowed in where this user is not.
        return error == EACCES ? wxString() : wxString::FromUTF8(std::strerror(error));
    }
    return S_ISREG(info.st_mode) ? wxString() : wxString("it is not a regular file");
}
}  // namespace

std::vector<wxString> CertificatePathCheck::paths(const wxString& text) {
    std::vector<wxString> found;
    for (const wxString& piece : wxSplit(text, ',', '\0')) {
        const int bar = piece.Find('|');  // as the links read it: the path follows the first bar
        const wxString path = bar == wxNOT_FOUND ? piece : piece.Mid(size_t(bar) + 1);
        if (!path.empty()) found.push_back(path);
    }
    return found;
}

bool CertificatePathCheck::refusal(const std::vector<Field>& fields, bool readHere, size_t* index, wxString* message) {
    for (size_t i = 0; i < fields.size(); ++i) {
        for (const wxString& path : paths(fields[i].text)) {
            const wxString problem = problemOf(path, readHere);
            if (problem.empty()) continue;
            *index = i;
            *message = fields[i].label + ": \"" + path + "\" cannot be read (" + problem + "), so nothing was saved.";
            return true;
        }
    }
    return false;
}
