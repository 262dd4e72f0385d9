/*
 * Keeps certificate key passwords in one process-wide map keyed by file path; find, store and
 * clear each take the same mutex, so callers on any thread see whole entries.
 */
#include "link/CertificatePasswordCache.h"

CertificatePasswordCache& CertificatePasswordCache::instance() {
    static CertificatePasswordCache cache;
    return cache;
}

bool CertificatePasswordCache::find(const wxString& path, wxString* password) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = passwords_.find(path);
    if (found == passwords_.end()) return false;
    *password = found->second;
    return true;
}

void CertificatePasswordCache::store(const wxString& path, const wxString& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later store for the same path replaces the earlier password.
    passwords_[path] = password;
}

void CertificatePasswordCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    passwords_.clear();
}
