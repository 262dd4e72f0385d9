/*
 * Gives the test server's session a byte link: the base ServerLink reads and writes its socket
 * directly, while TlsLink puts an mbedtls server session in between. TlsServer::load builds one
 * configuration in State (random source, certificate, key, optional CA), which every session
 * shares; onlySuites may narrow its cipher suites afterwards. For each socket, accept peeks at the
 * client hello to print the offered suites, then runs the handshake under a 10-second receive
 * limit with an optional trickling send hook. It returns a TlsLink switched to plain hooks, or
 * null. Result lines go to stdout, flushed line by line.
 */
#include "ServerLink.h"

#include <sys/socket.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

// Plain TCP with flags 0: a closed peer gives 0 and an error gives -1.
ssize_t ServerLink::read(unsigned char* at, size_t length) { return recv(fd_, at, length, 0); }

// MSG_NOSIGNAL turns a write to a vanished peer into -1 instead of SIGPIPE.
ssize_t ServerLink::write(const unsigned char* at, size_t length) { return send(fd_, at, length, MSG_NOSIGNAL); }

namespace {

void sayLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// The context points at an int descriptor. A partial count is returned so mbedtls sends the rest
// itself; any failure becomes MBEDTLS_ERR_NET_SEND_FAILED.
int sendPlain(void* context, const unsigned char* at, size_t length) {
    const ssize_t n = send(*static_cast<int*>(context), at, length, MSG_NOSIGNAL);
    return n >= 0 ? int(n) : MBEDTLS_ERR_NET_SEND_FAILED;
}

// A 0 from recv passes through as end of stream. Any negative result, including the expiry of the
// receive limit set in accept, becomes MBEDTLS_ERR_NET_RECV_FAILED and so ends the handshake or
// read.
int recvPlain(void* context, unsigned char* at, size_t length) {
    const ssize_t n = recv(*static_cast<int*>(context), at, length, 0);
    return n >= 0 ? int(n) : MBEDTLS_ERR_NET_RECV_FAILED;
}

// The send hook of a trickling handshake: one byte, then a pause.
struct Trickle {
    int fd;  // first, so that recvPlain reads it as its context
    // Milliseconds slept before each byte.
    int pauseMs;
    // Set at the first nonempty send, so TLS_TRICKLING is printed once per handshake.
    bool started = false;
};

// Sends at most one byte per call and returns that count, so mbedtls calls again for the rest. A
// 1200-byte flight at 100 ms takes about 120 s.
int sendTrickled(void* context, const unsigned char* at, size_t length) {
    auto* trickle = static_cast<Trickle*>(context);
    // A zero-length call neither sleeps nor prints.
    if (length == 0) return 0;
    if (!trickle->started) {
        trickle->started = true;
        sayLine("TLS_TRICKLING");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(trickle->pauseMs));
    const ssize_t n = send(trickle->fd, at, 1, MSG_NOSIGNAL);
    return n >= 0 ? int(n) : MBEDTLS_ERR_NET_SEND_FAILED;
}

// The cipher suites of a client hello at `at` (a TLS record of `length` bytes): empty when it is none.
std::vector<int> helloSuites(const unsigned char* at, size_t length) {
    // Record: type 22 (handshake), version, length; handshake: type 1 (client hello), 3-byte length; then the
    // client version (2), random (32), session id (1 + n) and the suites (2 + 2 each).
    if (length < 5 + 4 + 2 + 32 + 1 || at[0] != 22 || at[5] != 1) return {};
    // pos is 43, just past the fixed part. The session id's length byte then moves it: a 32-byte
    // id gives pos 76, where the two-byte length of the suite list sits.
    size_t pos = 5 + 4 + 2 + 32;
    pos += 1 + size_t(at[pos]);
    // A session id that runs past the held data ends the parse here with no suites.
    if (pos + 2 > length) return {};
    const size_t bytes = size_t(at[pos]) << 8 | at[pos + 1];
    pos += 2;
    std::vector<int> suites;
    // Stops at the list's announced length or at the end of the held data, whichever comes first,
    // so a hello cut short yields the suites that arrived; a 6-byte list gives three ids.
    for (size_t i = 0; i + 1 < bytes && pos + i + 1 < length; i += 2) suites.push_back(at[pos + i] << 8 | at[pos + i + 1]);
    return suites;
}

// Prints the client's offered suites from its hello, read without taking it off the socket (at most 2 s).
void sayOfferedSuites(int fd) {
    unsigned char hello[16384];
    ssize_t held = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // Waits up to 100 ms per round, so a silent client holds up the handshake by about 2 s at
        // most.
        if (poll(&entry, 1, 100) <= 0) continue;
        // MSG_PEEK leaves the hello on the socket for mbedtls_ssl_handshake to read, and each
        // round peeks again from the start. A 0 or an error returns without any TLS_OFFERED line.
        held = recv(fd, hello, sizeof hello, MSG_PEEK | MSG_DONTWAIT);
        if (held <= 0) return;
        // The record is whole once its 5-byte header plus the announced length is held: a header
        // ending 00 c8 needs 205 bytes.
        if (held >= 5 && size_t(held) >= 5 + (size_t(hello[3]) << 8 | hello[4])) break;
        // poll reports the socket readable at once while peeked bytes remain, so this pause keeps
        // the loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of the hello is under way
    }
    std::string line = "TLS_OFFERED ";
    // If the deadline passes mid-hello, the suites in the held part are printed; with nothing
    // parsed, the line is just "TLS_OFFERED ".
    for (int id : helloSuites(hello, size_t(held > 0 ? held : 0))) {
        const char* name = mbedtls_ssl_get_ciphersuite_name(id);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04x", unsigned(id));
        // The first entry adds no comma because the line still ends in the space. A suite mbedtls
        // has no name for is printed in hex, e.g. 0x1234.
        line += std::string(line.back() == ' ' ? "" : ",") + (name && std::string(name) != "unknown" ? name : hex);
    }
    sayLine(line);
}

// A TLS session on one accepted socket; accept sets it up and finishes the handshake before the
// session calls read or write.
class TlsLink : public ServerLink {
public:
    explicit TlsLink(int fd) : ServerLink(fd) { mbedtls_ssl_init(&ssl); }
    ~TlsLink() override { mbedtls_ssl_free(&ssl); }

    ssize_t read(unsigned char* at, size_t length) override {
        // Retries on WANT_READ/WANT_WRITE until data, an error or the end arrives; the peer's
        // close-notify is reported as 0, like TCP's end of stream.
        while (true) {
            const int n = mbedtls_ssl_read(&ssl, at, length);
            if (n == MBEDTLS_ERR_SSL_WANT_READ || n == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
            if (n == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return 0;
            return n;
        }
    }
    ssize_t write(const unsigned char* at, size_t length) override {
        while (true) {
            const int n = mbedtls_ssl_write(&ssl, at, length);
            if (n == MBEDTLS_ERR_SSL_WANT_READ || n == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
            return n;
        }
    }
    // Decrypted bytes that mbedtls already holds do not make the socket readable, so a caller that
    // polls must check this first.
    bool hasBuffered() override { return mbedtls_ssl_get_bytes_avail(&ssl) > 0; }
    // Sends only the alert; the socket is neither shut down nor closed here.
    void close() override { mbedtls_ssl_close_notify(&ssl); }

    mbedtls_ssl_context ssl;
    // A public copy of the descriptor, set by accept, whose address is the context for sendPlain
    // and recvPlain after the handshake.
    int socket = -1;
};

}  // namespace

// One per TlsServer; the configuration keeps pointers to the certificate, key, random source and
// suite list, so they all live here together.
struct TlsServer::State {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    mbedtls_ssl_config config;
    mbedtls_x509_crt cert, ca;
    mbedtls_pk_context key;
    std::vector<int> suites;  // onlySuites(), 0-terminated, for as long as the configuration lives
};

// Dereferences state_, so load must run first. Each name is looked up with
// mbedtls_ssl_get_ciphersuite_id, where 0 means unknown; the 0 pushed at the end terminates the
// list the configuration reads.
bool TlsServer::onlySuites(const std::vector<std::string>& names) {
    state_->suites.clear();
    for (const std::string& name : names) {
        const int id = mbedtls_ssl_get_ciphersuite_id(name.c_str());
        if (id == 0) {
            std::fprintf(stderr, "qv-test-server: unknown cipher suite %s\n", name.c_str());
            return false;
        }
        state_->suites.push_back(id);
    }
    state_->suites.push_back(0);
    mbedtls_ssl_conf_ciphersuites(&state_->config, state_->suites.data());
    return true;
}

// A null state_ means load never ran. Otherwise load initialized every context before anything
// could fail, so each free is valid even after a failed load.
TlsServer::~TlsServer() {
    if (!state_) return;
    mbedtls_ssl_config_free(&state_->config);
    mbedtls_x509_crt_free(&state_->cert);
    mbedtls_x509_crt_free(&state_->ca);
    mbedtls_pk_free(&state_->key);
    mbedtls_ctr_drbg_free(&state_->random);
    mbedtls_entropy_free(&state_->entropy);
    delete state_;
}

bool TlsServer::load(const std::string& certFile, const std::string& keyFile, const std::string& caFile) {
    // All six contexts are initialized before any step can fail, which is what lets the destructor
    // free them whatever load returns.
    state_ = new State;
    mbedtls_entropy_init(&state_->entropy);
    mbedtls_ctr_drbg_init(&state_->random);
    mbedtls_ssl_config_init(&state_->config);
    mbedtls_x509_crt_init(&state_->cert);
    mbedtls_x509_crt_init(&state_->ca);
    mbedtls_pk_init(&state_->key);
    // The || chain stops at the first step that fails, so later files are not read; with an empty
    // caFile the CA step is skipped.
    if (mbedtls_ctr_drbg_seed(&state_->random, mbedtls_entropy_func, &state_->entropy, nullptr, 0) != 0 ||
        mbedtls_x509_crt_parse_file(&state_->cert, certFile.c_str()) < 0 ||
        mbedtls_pk_parse_keyfile(&state_->key, keyFile.c_str(), nullptr) != 0 ||
        (!caFile.empty() && mbedtls_x509_crt_parse_file(&state_->ca, caFile.c_str()) < 0) ||
        mbedtls_ssl_config_defaults(&state_->config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) != 0 ||
        mbedtls_ssl_conf_own_cert(&state_->config, &state_->cert, &state_->key) != 0) {
        std::fprintf(stderr, "qv-test-server: TLS files do not load\n");
        return false;
    }
    mbedtls_ssl_conf_rng(&state_->config, mbedtls_ctr_drbg_random, &state_->random);
    // With a CA, a client whose certificate does not verify fails the handshake; without one, no
    // client certificate is checked.
    if (!caFile.empty()) {
        mbedtls_ssl_conf_ca_chain(&state_->config, &state_->ca, nullptr);
        mbedtls_ssl_conf_authmode(&state_->config, MBEDTLS_SSL_VERIFY_REQUIRED);
    } else {
        mbedtls_ssl_conf_authmode(&state_->config, MBEDTLS_SSL_VERIFY_NONE);
    }
    mbedtls_ssl_conf_read_timeout(&state_->config, 10000);
    return true;
}

std::unique_ptr<ServerLink> TlsServer::accept(int fd) {
    // The link does not own the descriptor: fd stays the caller's, and returning null frees only
    // the mbedtls session.
    auto link = std::make_unique<TlsLink>(fd);
    link->socket = fd;
    timeval limit{10, 0};  // a client silent in the handshake is dropped
    // With this limit, recv fails after 10 s of silence, recvPlain reports an error, and the
    // handshake ends with TLS_FAILED.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sayOfferedSuites(fd);
    int result = mbedtls_ssl_setup(&link->ssl, &state_->config);
    // Lives on this stack frame, which is why the hooks are switched back to link->socket before
    // accept returns.
    Trickle trickle{fd, trickleMs_};
    if (result == 0) {
        if (trickleMs_ > 0)
            mbedtls_ssl_set_bio(&link->ssl, &trickle, sendTrickled, recvPlain, nullptr);
        else
            mbedtls_ssl_set_bio(&link->ssl, &link->socket, sendPlain, recvPlain, nullptr);
        // mbedtls may return WANT_READ or WANT_WRITE mid-handshake; the loop retries until success
        // or a real error.
        do result = mbedtls_ssl_handshake(&link->ssl);
        while (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE);
        mbedtls_ssl_set_bio(&link->ssl, &link->socket, sendPlain, recvPlain, nullptr);  // `trickle` ends here
    }
    timeval none{0, 0};
    // Clears the limit so that session reads after the handshake can wait as long as needed.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    if (result != 0) {
        char text[32];
        // The code is printed as its magnitude in hex after a minus sign: a result of -0x1234
        // prints "TLS_FAILED -0x1234".
        std::snprintf(text, sizeof text, "-0x%04x", unsigned(std::abs(result)));
        sayLine(std::string("TLS_FAILED ") + text);
        return nullptr;
    }
    // A peer certificate is present only when the client sent one; with a CA configured, it has
    // already verified by this point.
    if (const mbedtls_x509_crt* peer = mbedtls_ssl_get_peer_cert(&link->ssl)) {
        char subject[256] = {};
        mbedtls_x509_dn_gets(subject, sizeof subject, &peer->subject);
        sayLine(std::string("CLIENT_CERT ") + subject);
    }
    // Names the suite the handshake settled on.
    sayLine(std::string("TLS_OK ") + mbedtls_ssl_get_ciphersuite(&link->ssl));
    return link;
}
