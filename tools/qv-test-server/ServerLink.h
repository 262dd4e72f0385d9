// The byte link of one client session of the test server: plain TCP, or TLS in the server role.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ServerLink {
public:
    explicit ServerLink(int fd) : fd_(fd) {}
    virtual ~ServerLink() = default;
    // Like recv/send: bytes moved, 0 at the end of the stream, negative on failure.
    virtual ssize_t read(unsigned char* at, size_t length);
    virtual ssize_t write(const unsigned char* at, size_t length);
    // True when bytes wait inside the link already, so waiting on the socket would miss them.
    virtual bool hasBuffered() { return false; }
    // Ends the session politely (TLS: the close-notify alert).
    virtual void close() {}
    int fd() const { return fd_; }

protected:
    int fd_;
};

// The TLS server side: certificate and key (PEM files), and, when `caFile` is given, a required client
// certificate that must verify against it. Loaded once; each accepted socket gets its own session.
class TlsServer {
public:
    ~TlsServer();
    // False (with a line on stderr) when a file does not load.
    bool load(const std::string& certFile, const std::string& keyFile, const std::string& caFile);
    // Takes only these cipher suites (the library's names); false when a name is unknown. Call after load().
    bool onlySuites(const std::vector<std::string>& names);
    // Runs the handshake on `fd`; null after printing "TLS_FAILED -0x<code>" on failure. First prints
    // "TLS_OFFERED <suite>,<suite>,..." (the client's cipher suites in the order its hello gave them; an
    // unknown one as 0x<hex>), on success "CLIENT_CERT <subject>" when the client presented a certificate.
    std::unique_ptr<ServerLink> accept(int fd);
    // Sends the handshake's bytes one at a time, one every `ms` milliseconds (a peer that trickles), after
    // printing "TLS_TRICKLING"; 0 (the default) sends them as they come.
    void trickle(int ms) { trickleMs_ = ms; }

private:
    struct State;
    State* state_ = nullptr;
    int trickleMs_ = 0;
};
