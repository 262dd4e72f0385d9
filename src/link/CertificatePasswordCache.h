// CertificatePasswordCache: the passwords that opened client-certificate keys during this run, by the path
// of the certificate file, so that a key is asked for once per run and every later TLS link that uses the
// same file opens it without a prompt. One cache for the whole process; it is kept in memory only, never
// written anywhere and never logged.
//
// Threading: every operation locks; callable from any thread (connect threads, listener workers).
#pragma once

#include <map>
#include <mutex>

#include <wx/string.h>

class CertificatePasswordCache {
public:
    static CertificatePasswordCache& instance();

    // True with the stored password of `path`.
    bool find(const wxString& path, wxString* password) const;
    void store(const wxString& path, const wxString& password);
    // Forgets every password (tests; the program keeps them for the run).
    void clear();

private:
    mutable std::mutex mutex_;
    std::map<wxString, wxString> passwords_;
};
