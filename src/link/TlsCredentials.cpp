/*
 * Loads what one TLS link needs to prove and check identities: a client certificate and its key,
 * chosen from the client-certificate setting for this host and port, and the CA chain from the CA
 * file setting. load() takes the client certificate first (when the setting is not empty), then
 * the CA file, and stops at the first failure. It returns a log-style text, and failureInWords_
 * holds the same reason in plain words. A key password comes from the cache or from the given
 * source, and one that worked is cached. applyTo() always sets the CA chain, and sets the
 * certificate and key only once the client certificate loaded.
 */
#include "link/TlsCredentials.h"

#include <mbedtls/error.h>
#include <mbedtls/platform_util.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/PeerLog.h"
#include "link/CertificatePasswordCache.h"
#include "link/TlsErrorText.h"
#include "platform/RegularFile.h"

namespace {

// The client setting is a comma-separated list whose entries are either "host:port|path" or a bare
// path, as the selection code below reads it.
const char* const kClientCertKey = "/General/SSLClientCert";
const char* const kCaFileKey = "/General/SSLCAFile";

// The key password as the library reads it: UTF-8, zero-terminated, at most 63 bytes; wiped on destruction.
class PasswordBuffer {
public:
    ~PasswordBuffer() { clear(); }
    // A password that does not fit leaves the buffer empty (no password).
    void set(const wxString& password) {
        // Clearing first means a password that does not fit leaves the buffer all zero, which
        // empty() and text() read as no password.
        clear();
        const wxScopedCharBuffer utf8 = password.utf8_str();
        // One byte is kept for the terminating zero: a password one byte shorter than the buffer
        // fits, and one byte more leaves the buffer empty.
        if (utf8.length() + 1 <= bytes_.size()) std::memcpy(bytes_.data(), utf8.data(), utf8.length());
        // The converted UTF-8 copy is wiped as well; the scoped buffer only hands out const
        // access, hence the cast.
        mbedtls_platform_zeroize(const_cast<char*>(utf8.data()), utf8.length());
    }
    void clear() { mbedtls_platform_zeroize(bytes_.data(), bytes_.size()); }
    bool empty() const { return bytes_[0] == '\0'; }
    // An empty buffer gives nullptr, so the key is parsed with no password at all rather than with
    // an empty one.
    const char* text() const { return empty() ? nullptr : bytes_.data(); }
    wxString toString() const { return wxString::FromUTF8(bytes_.data()); }

private:
    std::array<char, TlsCredentials::passwordBufferSize> bytes_{};
};

// A certificate or key file's bytes as the library parses them: zero-terminated, the length counting the
// zero (PEM needs it; DER ignores it). Wiped on destruction, for a key file holds the private key.
class CredentialBytes {
public:
    ~CredentialBytes() { mbedtls_platform_zeroize(&bytes_[0], bytes_.size()); }
    // Reads `path` (a regular file only, opened non-blocking). 0, or the library's file error after a
    // log line that says why the `what` file (named in Advanced Settings as `field`) cannot be used for the
    // link `place` ("to <host>:<port>"). The link tries again at every reconnect: the line is the retry's.
    int load(const wxString& path, const char* what, const char* field, const wxString& place, wxString* inWords) {
        const wxString failure = RegularFile::read(path, RegularFile::maxCredentialBytes, &bytes_);
        // The zero is appended whether the read succeeded or not; on success, size() counts it as
        // the parser expects.
        bytes_.push_back('\0');
        if (failure.empty()) return 0;
        *inWords = wxString::Format("the %s %s cannot be used: %s", what, path, failure);
        PeerLog::error("The TLS link %s was not set up: the %s %s cannot be used: %s. The link is tried again at "
                       "its next attempt; the file is set in Advanced Settings, %s",
                       place, what, path, failure, field);
        return MBEDTLS_ERR_PK_FILE_IO_ERROR;
    }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
    size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

}  // namespace

TlsCredentials::TlsCredentials() {
    mbedtls_x509_crt_init(&ca_);
    mbedtls_x509_crt_init(&clientCertificate_);
    mbedtls_pk_init(&clientKey_);
}

TlsCredentials::~TlsCredentials() {
    mbedtls_x509_crt_free(&ca_);
    mbedtls_x509_crt_free(&clientCertificate_);
    mbedtls_pk_free(&clientKey_);
}

void TlsCredentials::forRendezvousLink() {
    // This link's log texts name a fixed place instead of host:port, and only bare-path entries
    // are used, with no host:port matching.
    place_ = "via Nexlume";
    plainEntriesOnly_ = true;
}

wxString TlsCredentials::load(Application* app, const wxString& host, int port, const PasswordSource& askPassword) {
    // The place is set only once, so a place set by forRendezvousLink() is kept.
    if (place_.empty()) place_ = wxString::Format("to %s:%d", host, port);
    failureInWords_.clear();
    const wxString setting = app->configReadString(kClientCertKey, wxString());
    // With no client setting, no client certificate is loaded and only the CA file is read.
    if (!setting.empty()) {
        wxString failure = loadClientCertificate(setting, host, port, askPassword);
        if (!failure.empty()) return failure;
    }
    return loadCa(app->configReadString(kCaFileKey, wxString()));
}

int TlsCredentials::applyTo(mbedtls_ssl_config* config) {
    mbedtls_ssl_conf_ca_chain(config, &ca_, nullptr);
    if (!clientCertificateLoaded_) return 0;
    return mbedtls_ssl_conf_own_cert(config, &clientCertificate_, &clientKey_);
}

wxString TlsCredentials::selectClientCertificate(const wxString& setting, const wxString& host, int port) {
    // Matching ignores case because both sides are uppercased; the path is cut from the original
    // setting, so its case is kept. For example, host "srv", port 443 and setting
    // "a:1|x.pem,SRV:443|/c/y.pem" give the key "SRV:443|", found at index 10, and the path
    // "/c/y.pem".
    const wxString key = wxString::Format("%s:%u|", host, unsigned(port)).Upper();
    const wxString searched = setting.Upper();
    for (size_t from = 0;;) {
        const size_t found = searched.find(key, from);
        if (found == wxString::npos) break;
        // A hit counts only at the start of an entry, so "xsrv:443|" does not match the host
        // "srv"; otherwise the search goes on past it.
        if (found == 0 || searched[found - 1] == ',') {
            const size_t start = found + key.length();
            const size_t comma = setting.find(',', start);
            const wxString path = setting.Mid(start, comma == wxString::npos ? wxString::npos : comma - start);
            wxLogMessage("Using ClientSSLCert at %s", path);
            return path;
        }
        from = found + key.length();
    }
    // With no entry for this server, the first bare-path entry is used; if there is none, the
    // result is empty.
    return selectFirstPlainEntry(setting);
}

wxString TlsCredentials::selectFirstPlainEntry(const wxString& setting) {
    for (const wxString& piece : wxSplit(setting, ',', '\0')) {
        if (piece.Find('|') != wxNOT_FOUND) continue;
        wxLogMessage("Using ClientSSLCert at %s", piece);
        return piece;
    }
    return wxString();
}

wxString TlsCredentials::loadClientCertificate(const wxString& setting, const wxString& host, int port,
                                               const PasswordSource& askPassword) {
    const wxString path =
        plainEntriesOnly_ ? selectFirstPlainEntry(setting) : selectClientCertificate(setting, host, port);
    if (path.empty()) {
        failureInWords_ = "the Client Certificate File setting names no certificate for this server";
        return wxString::Format("Invalid SSLClientCert path %s", setting);
    }
    CredentialBytes file;
    int parsed = file.load(path, "client certificate file", "Client Certificate File", place_, &failureInWords_);
    // The file is parsed only if it was read; a read failure has already filled failureInWords_,
    // so the next check adds only a parse reason.
    if (parsed == 0) parsed = mbedtls_x509_crt_parse(&clientCertificate_, file.data(), file.size());
    if (parsed < 0 && failureInWords_.empty())
        failureInWords_ = wxString::Format("the client certificate file %s holds no certificate that can be read (%s)",
                                           path, TlsErrorText::describe(parsed));
    if (parsed < 0)
        return wxString::Format("Error -0x%04x loading client certificate when connecting %s, %s",
                                TlsErrorText::number(parsed), place_, TlsErrorText::describe(parsed));
    // The key is parsed from the same file bytes as the certificate.
    wxString failure = loadPrivateKey(path, file.data(), file.size(), askPassword);
    if (!failure.empty()) return failure;
    clientCertificateLoaded_ = true;
    return wxString();
}

namespace {

// mbed TLS tells a wrong password only from the first bytes of what it decrypted; now and then a wrong
// password passes that check and the key then fails to parse. For an encrypted key that was given a
// password, such a failure is a wrong password too.
bool isKeyFormatError(int result) { return (-result & 0xFF80) == -MBEDTLS_ERR_PK_KEY_INVALID_FORMAT; }

bool isEncryptedPem(const unsigned char* key, size_t keyLength) {
    static constexpr char marker[] = "ENCRYPTED";
    const unsigned char* end = key + keyLength;
    return std::search(key, end, marker, marker + sizeof marker - 1) != end;
}

}  // namespace

wxString TlsCredentials::loadPrivateKey(const wxString& path, const unsigned char* key, size_t keyLength,
                                       const PasswordSource& askPassword) {
    PasswordBuffer password;
    wxString cached;
    // A password cached for this path is tried before anyone is asked.
    if (CertificatePasswordCache::instance().find(path, &cached)) password.set(cached);
    int prompts = 0;
    bool nobodyAnswers = false;  // the source gave no password: asking again would not help
    while (true) {
        // The key context is reset before each attempt, so a failed parse leaves nothing behind
        // for the next one.
        mbedtls_pk_free(&clientKey_);
        mbedtls_pk_init(&clientKey_);
        const char* secret = password.text();
        int result = mbedtls_pk_parse_key(&clientKey_, key, keyLength,
                                          reinterpret_cast<const unsigned char*>(secret),
                                          secret ? std::strlen(secret) : 0);
        if (result == 0) break;
        // When a non-empty password was given and an encrypted PEM key fails with a format error,
        // this counts as a wrong password, so the user is asked again.
        if (secret && *secret && isKeyFormatError(result) && isEncryptedPem(key, keyLength))
            result = MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
        if (result == MBEDTLS_ERR_PK_PASSWORD_REQUIRED)
            wxLogMessage("Password is required for Client Certificate %s", path);
        else if (result == MBEDTLS_ERR_PK_PASSWORD_MISMATCH)
            wxLogMessage("Invalid password for Client Certificate %s", path);
        else {
            failureInWords_ = wxString::Format("the key in the client certificate file %s cannot be read (%s)", path,
                                               TlsErrorText::describe(result));
            return wxString::Format("Error -0x%04x loading client certificate privatekey (%s) connecting %s, %s",
                                    TlsErrorText::number(result), path, place_, TlsErrorText::describe(result));
        }
        // With a limit of 3, the sequence runs: first try, three asks each followed by a parse,
        // and the fourth failure returns. A source that answered nothing, or no source at all,
        // ends the loop sooner.
        if (prompts >= maxPasswordPrompts || nobodyAnswers || !askPassword) {
            failureInWords_ =
                result == MBEDTLS_ERR_PK_PASSWORD_REQUIRED
                    ? wxString::Format("the key in the client certificate file %s needs a password, and none was given",
                                       path)
                    : wxString::Format("the password given for the key in the client certificate file %s is not correct",
                                       path);
            return result == MBEDTLS_ERR_PK_PASSWORD_REQUIRED
                       ? wxString::Format("Error, password required for certificate %s, but none provided", path)
                       : wxString::Format("Error: Password incorrect for client certificate %s", path);
        }
        ++prompts;
        wxString typed;
        // When nobody answers, the buffer is set to no password; the next parse then fails, and
        // the nobodyAnswers check ends the loop.
        nobodyAnswers = !askPassword(&typed);
        password.set(nobodyAnswers ? wxString() : typed);
        typed.clear();
    }
    // Only a password that opened the key is stored; a key that needed none stores nothing.
    if (!password.empty()) CertificatePasswordCache::instance().store(path, password.toString());
    return wxString();
}

wxString TlsCredentials::loadCa(const wxString& caFile) {
    // Without a CA file the link cannot be set up at all, whatever the client-certificate setting
    // holds.
    if (caFile.empty()) {
        failureInWords_ = "no Certificate Authority File is set (Advanced Settings)";
        return wxString::Format("You must specify the SSLCAFile in the settings when connecting %s. In the client "
                                "right click USB Hubs->Advanced Settings->Certificate Authority File",
                                place_);
    }
    CredentialBytes file;
    int parsed = file.load(caFile, "CA certificate file", "Certificate Authority File", place_, &failureInWords_);
    if (parsed == 0) parsed = mbedtls_x509_crt_parse(&ca_, file.data(), file.size());
    if (parsed < 0 && failureInWords_.empty())
        failureInWords_ = wxString::Format("the CA certificate file %s holds no certificate that can be read (%s)",
                                           caFile, TlsErrorText::describe(parsed));
    if (parsed < 0)
        return wxString::Format("Error -0x%04x loading CA certificate when connecting %s, %s. Double-check the "
                                "setting USB Hubs->Advanced Settings->Certificate Authority File",
                                TlsErrorText::number(parsed), place_, TlsErrorText::describe(parsed));
    // caLoaded_ is set only after the CA file parsed without a negative result.
    caLoaded_ = true;
    return wxString();
}
