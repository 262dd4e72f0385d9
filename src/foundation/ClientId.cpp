/*
 * Builds the login client id from the environment and the user database: a non-empty SUDO_USER
 * wins; otherwise the real uid's password entry supplies the full name and the login.
 */
#include "foundation/ClientId.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

wxString fromSystemText(const char* text) {
    if (!text) return wxString();
    wxString decoded = wxString::FromUTF8(text);
    // Bytes that are not valid UTF-8 convert to empty text, so a non-empty source is read as
    // Latin-1, which accepts every byte.
    if (decoded.empty() && *text) decoded = wxString(text, wxConvISO8859_1);
    return decoded;
}

// The real user's full name (comment field up to its first ',') and login name.
void realUserNames(wxString& fullName, wxString& login) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the limit is indeterminate, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // When the lookup fails or finds no entry, both names stay empty and the id becomes " ()".
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return;
    login = fromSystemText(found->pw_name);
    // A comment field like "Full Name,Room,Phone" gives "Full Name".
    fullName = fromSystemText(found->pw_gecos).BeforeFirst(',');
}

}  // namespace

wxString ClientId::calcClientId() {
    const char* sudoUser = std::getenv("SUDO_USER");
    if (sudoUser && *sudoUser) {
        const wxString user = fromSystemText(sudoUser);
        return user + " (" + user + ")";
    }
    wxString fullName, login;
    realUserNames(fullName, login);
    return fullName + " (" + login + ")";
}
