/*
 * Drives an mbedTLS client session over a non-blocking TlsChannel, prepared by seed(),
 * loadDefaults() and setUp() in that order. Each library call holds mutex_ for that call only; on
 * WANT_READ or WANT_WRITE the caller drops the lock, and waitForSocket() polls the channel in
 * short slices, checking its stop flag between them, then the call is retried.
 */
#include "link/TlsSession.h"

#include <algorithm>

#include <mbedtls/net_sockets.h>

#include "link/TlsCredentials.h"
#include "link/TlsSuiteOrder.h"

namespace {
// Waits are sliced to this length, so a set stop flag ends them within about 200 ms.
constexpr int kStopCheckMs = 200;   // how often a wait looks at its stop flag
constexpr int kIdleReadWaitMs = 1000;
constexpr int kCloseNotifyWaitMs = 1000;

// The channel could not move bytes yet: the same call is repeated once the socket is readable or
// writable.
bool wouldBlock(int result) { return result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE; }
}  // namespace

// Only initialises, so release() can free the contexts whichever later step failed or never ran.
TlsSession::TlsSession() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&random_);
    mbedtls_ssl_config_init(&config_);
    mbedtls_ssl_init(&ssl_);
}

TlsSession::~TlsSession() { release(); }

int TlsSession::seed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mbedtls_ctr_drbg_seed(&random_, mbedtls_entropy_func, &entropy_, nullptr, 0);
}

int TlsSession::loadDefaults(TlsCredentials* credentials) {
    std::lock_guard<std::mutex> lock(mutex_);
    int result = mbedtls_ssl_config_defaults(&config_, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                             MBEDTLS_SSL_PRESET_DEFAULT);
    if (result != 0) return result;
    // Required verification: the handshake fails unless the server's certificate chains to the CA
    // that applyTo() installs below.
    mbedtls_ssl_conf_authmode(&config_, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ciphersuites(&config_, TlsSuiteOrder::forThisMachine());
    mbedtls_ssl_conf_rng(&config_, mbedtls_ctr_drbg_random, &random_);
    mbedtls_ssl_conf_read_timeout(&config_, uint32_t(silenceLimit.count()));
    return credentials->applyTo(&config_);
}

int TlsSession::setUp(int socketFd) {
    socketChannel_ = TlsSocketChannel(socketFd);
    return setUp(&socketChannel_);
}

int TlsSession::setUp(TlsChannel* channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int result = mbedtls_ssl_setup(&ssl_, &config_);
    if (result != 0) return result;
    channel_ = channel;
    // The channel's recv answers WANT_READ instead of blocking, so no library call waits while
    // holding the lock.
    mbedtls_ssl_set_bio(&ssl_, channel_, &TlsSession::sendCallback, &TlsSession::recvCallback, nullptr);
    setUp_ = true;
    return 0;
}

int TlsSession::handshake(const std::atomic<bool>& stop, Clock::time_point deadline) {
    // Example: with the default deadline, a handshake started at t = 0 must end by t = 10 s; a
    // caller's deadline of t = 4 s wins instead.
    deadline = std::min(deadline, Clock::now() + handshakeLimit);
    while (true) {
        int result;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (released_ || !setUp_) return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
            result = mbedtls_ssl_handshake(&ssl_);
            if (result == 0) {
                established_ = true;
                return 0;
            }
        }
        if (!wouldBlock(result)) return result;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Each wait is the silence limit or the time left, if less: 8000 ms left gives a 5000 ms
        // wait, after which silence means timeout; past the deadline the wait is 0 and times out
        // at once.
        const int waitMs = int(std::min<long long>(silenceLimit.count(), std::max<long long>(0, left.count())));
        switch (waitForSocket(result, waitMs, stop)) {
            case Wait::Ready: break;
            case Wait::Timeout: return MBEDTLS_ERR_SSL_TIMEOUT;
            case Wait::Stopped: return MBEDTLS_ERR_SSL_CONN_EOF;
        }
    }
}

int TlsSession::read(unsigned char* buffer, int length, const std::atomic<bool>& stop) {
    // An end found after the previous read's bytes is answered now, before any new record is read.
    if (endAfterHeld_) {
        endAfterHeld_ = false;
        return heldEnd_;
    }
    while (!stop) {
        const int result = readRecord(buffer, length);
        // A library timeout on an idle link is not an end; keep reading.
        if (result == MBEDTLS_ERR_SSL_TIMEOUT) continue;
        if (result > 0) return result + readHeldRecords(buffer + result, length - result, stop);
        if (!wouldBlock(result)) return result;
        // The wait's outcome is ignored: the loop rechecks stop and retries the read either way.
        waitForSocket(result, kIdleReadWaitMs, stop);
    }
    return 0;
}

int TlsSession::readRecord(unsigned char* buffer, int length) {
    int result;
    {
        // One record at a time, so that a write waits for the lock at most one record's decryption.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!established_) return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
        result = mbedtls_ssl_read(&ssl_, buffer, size_t(length));
    }
    return result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY ? 0 : result;
}

int TlsSession::readHeldRecords(unsigned char* buffer, int length, const std::atomic<bool>& stop) {
    // The records that have already arrived go in the same read: a large message takes a few reads instead
    // of one for every record. An end met here is the next read's answer, after the bytes before it.
    int done = 0;
    while (done < length && !stop) {
        const int result = readRecord(buffer + done, length - done);
        if (result > 0) {
            done += result;
            continue;
        }
        // A close (0) or error after some bytes is kept for the next read: 300 bytes then a close
        // give 300 now and 0 on the next call.
        if (!wouldBlock(result) && result != MBEDTLS_ERR_SSL_TIMEOUT) {
            endAfterHeld_ = true;
            heldEnd_ = result;
        }
        break;
    }
    return done;
}

int TlsSession::write(const unsigned char* buffer, int length, const std::atomic<bool>& stop) {
    while (!stop) {
        int result;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!established_) return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
            result = mbedtls_ssl_write(&ssl_, buffer, size_t(length));
        }
        if (!wouldBlock(result)) return result;
        waitForSocket(result, kIdleReadWaitMs, stop);
    }
    return 0;
}

void TlsSession::closeNotify() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCloseNotifyWaitMs);
    // Never set: only the one-second deadline bounds the alert.
    const std::atomic<bool> never{false};
    while (Clock::now() < deadline) {
        int result;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!established_) return;
            result = mbedtls_ssl_close_notify(&ssl_);
        }
        if (!wouldBlock(result)) return;
        // Quarter-second waits, so the deadline is checked about four times.
        waitForSocket(result, kCloseNotifyWaitMs / 4, never);
    }
}

wxString TlsSession::peerInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!established_) return wxString();
    const mbedtls_x509_crt* peer = mbedtls_ssl_get_peer_cert(&ssl_);
    if (!peer) return wxString();
    char text[1024] = {};
    const int written = mbedtls_x509_crt_info(text, sizeof text, "", peer);
    if (written < 0) return wxString::Format("Error %d getting peer certificate details", written);
    wxString line = wxString::FromUTF8(text);
    // Tabs and line breaks become spaces so the description fits one log line.
    for (wxChar blank : {wxChar('\t'), wxChar('\n'), wxChar('\r')}) line.Replace(wxString(blank), " ");
    return line;
}

wxString TlsSession::cipherSuite() {
    std::lock_guard<std::mutex> lock(mutex_);
    return established_ ? wxString::FromUTF8(mbedtls_ssl_get_ciphersuite(&ssl_)) : wxString();
}

void TlsSession::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs once, so the destructor's call after an explicit release does nothing; with
    // established_ false, reads and writes fail and the infos come back empty.
    if (released_) return;
    released_ = true;
    established_ = false;
    mbedtls_ssl_free(&ssl_);
    mbedtls_ssl_config_free(&config_);
    mbedtls_ctr_drbg_free(&random_);
    mbedtls_entropy_free(&entropy_);
}

TlsSession::Wait TlsSession::waitForSocket(int result, int timeoutMs, const std::atomic<bool>& stop) {
    const bool writing = result == MBEDTLS_ERR_SSL_WANT_WRITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (stop) return Wait::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::Timeout;
        // Example: 450 ms left polls for 200, 200, then 50 ms, checking stop before each.
        if (channel_->wait(writing, int(std::min<long long>(left, kStopCheckMs)))) return Wait::Ready;
    }
}

// The context is channel_, the pointer given to mbedtls_ssl_set_bio in setUp().
int TlsSession::sendCallback(void* context, const unsigned char* buffer, size_t length) {
    return static_cast<TlsChannel*>(context)->send(buffer, length);
}

int TlsSession::recvCallback(void* context, unsigned char* buffer, size_t length) {
    return static_cast<TlsChannel*>(context)->recv(buffer, length);
}
