// TlsCredentials: the certificates of one TLS client link: the CA chain that the server's certificate must
// verify against ("/General/SSLCAFile", required) and, when "/General/SSLClientCert" names one for the
// server, the client certificate with its private key, read from one PEM file. An encrypted key's
// password comes from the process-wide CertificatePasswordCache, else from the given password source
// (at most three asks); a password that opened the key is cached for the rest of the run. Password bytes
// are wiped from memory after use and never logged.
//
// Reusable by every TLS link (TCP transport, peer links): load(), then applyTo() the link's configuration.
// Ownership: owns the parsed certificates and key; the TLS configuration that applyTo() filled points into
// them, so this object must outlive that configuration's use. Threading: one thread at a time; load() may
// block in the password source.
#pragma once

#include <functional>

#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <wx/string.h>

class Application;

class TlsCredentials {
public:
    // Asks the user for the key password: true with the typed text, false for no password.
    using PasswordSource = std::function<bool(wxString* password)>;
    static constexpr int maxPasswordPrompts = 3;
    static constexpr size_t passwordBufferSize = 64;

    TlsCredentials();
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    // For a link through the rendezvous service: the texts say "via Nexlume" instead of naming host and
    // port, and the client certificate is the setting's first entry without "|" (no per-server choice).
    void forRendezvousLink();

    // Reads both settings through `app` and loads the client certificate chosen for `host`:`port` (if
    // any), then the CA file. Returns the empty text on success, else the error text (for the log).
    wxString load(Application* app, const wxString& host, int port, const PasswordSource& askPassword);
    // Makes the CA the chain that verifies the peer and, when one was loaded, the client certificate the
    // configuration's own. Returns 0 or the library's error.
    int applyTo(mbedtls_ssl_config* config);
    bool hasClientCertificate() const { return clientCertificateLoaded_; }
    // After a load() that failed: why, in words for the user ("the CA certificate file /x.pem cannot be
    // used: No such file or directory"); empty after one that succeeded.
    const wxString& failureInWords() const { return failureInWords_; }

    // The certificate path that `setting` ("host:port|path" entries and bare default paths, comma
    // separated) names for `host`:`port`: the first entry for that server (case ignored, at an entry's
    // start), else the first piece without "|"; empty when neither exists. Logs the choice.
    static wxString selectClientCertificate(const wxString& setting, const wxString& host, int port);
    // The setting's first comma-separated piece without "|"; empty when none. Logs the choice.
    static wxString selectFirstPlainEntry(const wxString& setting);

private:
    wxString loadClientCertificate(const wxString& setting, const wxString& host, int port,
                                   const PasswordSource& askPassword);
    // `key` holds the file's bytes as read from `path` (zero-terminated, `keyLength` counting the zero).
    wxString loadPrivateKey(const wxString& path, const unsigned char* key, size_t keyLength,
                            const PasswordSource& askPassword);
    wxString loadCa(const wxString& caFile);

    mbedtls_x509_crt ca_;
    mbedtls_x509_crt clientCertificate_;
    mbedtls_pk_context clientKey_;
    bool clientCertificateLoaded_ = false;
    bool caLoaded_ = false;
    wxString place_;                 // "to <host>:<port>" or "via Nexlume", as the failure texts say it
    wxString failureInWords_;        // the last load()'s failure for the user
    bool plainEntriesOnly_ = false;  // the certificate choice skips per-server entries
};
