// TlsSession: the TLS client side of one link over a connected TCP socket or another TlsChannel (a peer
// link): random generator, configuration
// (client role, stream, default preset with the cipher suites in TlsSuiteOrder's order for this machine, peer
// verification required, the CA and own certificate of a TlsCredentials), the handshake and the encrypted
// reads and writes afterwards.
//
// Every call into the TLS library runs under one lock, so a receive thread and a transmit thread may share
// the session; no call blocks inside it: the socket is driven without waiting, and a read that has to wait
// for data (or a write for room) waits for the socket outside the lock, so a write never queues behind an
// idle read (a channel's send and recv never wait; the session waits through the channel outside the
// lock). No host-name check and no server-name indication: the CA chain is the only anchor.
//
// Ownership: the socket and a given channel are not owned (the transport closes them); the credentials are not owned and must
// live until release(). Threading: setUp/handshake on one thread before traffic starts; read on one
// thread, write on another; closeNotify, peerInfo and release from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>

#include <wx/string.h>

#include "link/TlsSocketChannel.h"

class TlsCredentials;

class TlsSession {
public:
    using Clock = std::chrono::steady_clock;
    // A handshake fails when the peer stays silent this long.
    static constexpr std::chrono::milliseconds silenceLimit{5000};
    // ... and in any case when it has not completed this long after it began: a peer that sends a byte now
    // and then never gets past the silence limit. A handshake is a few round trips, well under a second
    // on most links; 10 s leaves room for a slow link and a server busy with its key.
    static constexpr std::chrono::milliseconds handshakeLimit{10000};

    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Each step returns 0 or the library's (negative) error, in this order:
    int seed();
    int loadDefaults(TlsCredentials* credentials);
    int setUp(int socketFd);
    // The same over `channel` (not owned; it must live until release()).
    int setUp(TlsChannel* channel);
    // Runs the handshake; ends with MBEDTLS_ERR_SSL_TIMEOUT after `silenceLimit` without progress, at
    // `deadline` or `handshakeLimit` after the call, whichever comes first, and with MBEDTLS_ERR_SSL_CONN_EOF
    // once `stop` is set.
    int handshake(const std::atomic<bool>& stop, Clock::time_point deadline = Clock::time_point::max());

    // Bytes read (> 0), 0 when the peer closed the link or `stop` was set, or the library's error. Waits
    // for the first record; takes every further record that has already arrived, up to `length`.
    int read(unsigned char* buffer, int length, const std::atomic<bool>& stop);
    // Bytes written (> 0), 0 once `stop` is set, or the library's error.
    int write(const unsigned char* buffer, int length, const std::atomic<bool>& stop);
    // Sends the close-notify alert (after a completed handshake), waiting at most about a second.
    void closeNotify();
    // One line describing the server's certificate; empty before the handshake or without a certificate.
    wxString peerInfo();
    // The negotiated cipher suite's name; empty before the handshake.
    wxString cipherSuite();
    // Frees the library state; reads and writes fail afterwards. Called when the link is closed.
    void release();

private:
    enum class Wait { Ready, Timeout, Stopped };
    Wait waitForSocket(int result, int timeoutMs, const std::atomic<bool>& stop);
    // One mbedtls_ssl_read under the lock: bytes, 0 for the peer's close, or the library's result.
    int readRecord(unsigned char* buffer, int length);
    // The bytes of the records already here, without waiting; an end met is kept for the next read.
    int readHeldRecords(unsigned char* buffer, int length, const std::atomic<bool>& stop);
    static int sendCallback(void* context, const unsigned char* buffer, size_t length);
    static int recvCallback(void* context, unsigned char* buffer, size_t length);

    std::mutex mutex_;  // held for every library call on the state below
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context random_;
    mbedtls_ssl_config config_;
    mbedtls_ssl_context ssl_;
    TlsSocketChannel socketChannel_;
    TlsChannel* channel_ = nullptr;
    bool setUp_ = false;
    bool established_ = false;
    bool released_ = false;
    // The reading thread's: the link's end (0 or an error) met after bytes that a read returned first.
    bool endAfterHeld_ = false;
    int heldEnd_ = 0;
};
