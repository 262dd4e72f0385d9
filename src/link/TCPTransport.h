// TCPTransport: the Transport of servers reached over TCP.
//
// Created either with no socket (-1: connect() resolves the host and tries every address with a 7-second
// limit each) or with a socket accepted from a server that connected in (usable at once). A secure
// transport runs the server protocol inside TLS in the client role (TlsSession), checking the server's
// certificate against the configured CA and presenting a client certificate where one is configured
// (TlsCredentials; a key password is asked through the main thread once per run). An accepted secure
// socket gets its handshake from setupPassedInSecureSocket(), which its owner runs off the listener thread.
//
// Ownership: the socket belongs to the transport; shutdown() shuts it down (unblocking readers and writers)
// and freeSpecificBuffers() / the destructor close it, so no descriptor is closed while another thread may
// still be blocked on it. Threading: connect() on the connect thread; recv/send on the receive/transmit
// threads; shutdown() from any thread.
#pragma once

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <mbedtls/net_sockets.h>

#include "link/CertificatePasswordPrompt.h"
#include "link/SendQueueBound.h"
#include "link/Transport.h"

class TlsCredentials;
class TlsSession;

class TCPTransport : public Transport {
public:
    static constexpr int connectTimeoutMs = 7000;

    // `acceptedSocket` is a connected socket that the transport takes over, or -1.
    TCPTransport(int acceptedSocket, Application* application, const wxString& host, int port, bool secure);
    ~TCPTransport() override;

    bool requiresConnect() override;
    wxString connect() override;
    wxString setUpFailureHere() const override { return setUpFailure_; }
    void shutdown() override;
    wxString getSecurePeerInfoString() override;
    void freeSpecificBuffers() override;
    int getSecureError(int result) override;
    int recv(unsigned char* buffer, int length) override;
    int recvAvailable(unsigned char* buffer, int length) override;
    bool receivesStream() const override { return true; }
    int secureRecv(unsigned char* buffer, int length) override;
    int send(const unsigned char* buffer, int length) override;
    int secureSend(const unsigned char* buffer, int length) override;
    bool hasSendRoom(size_t bytes) override;
    // A plain link is read by the data-path loop; a secure one keeps its receive thread.
    int loopSocket() const override { return secure ? -1 : socketFd.load(); }
    int recvNow(unsigned char* buffer, int length) override { return receive(buffer, length, MSG_DONTWAIT); }
    // The socket's hang-up (the peer's FIN) or error (a reset), seen without reading it.
    int peerEnd() override;
    int getpeername(sockaddr* address, socklen_t* length) override;

    // Plain connect over every resolved address; error text, empty on success.
    wxString connectNormal();
    // Name resolution; a host of the form 00:11:22:33:44:55 is not resolved (*hardwareAddress set, -1).
    static int macgetaddrinfo(const wxString& host, const wxString& port, const addrinfo* hints, addrinfo** result,
                              bool* hardwareAddress);
    // One connect with a limit of `timeoutMs` (polled, so any descriptor number works); also gives up when
    // the transport is shutting down. True when connected; the socket is left blocking.
    bool timedConnect(int fd, const sockaddr* address, socklen_t length, int timeoutMs = connectTimeoutMs);
    // Clears (blocking) or sets O_NONBLOCK; true when the flag could be written.
    static bool setBlocking(int fd, bool blocking);

    int getSocket() const { return socketFd; }
    // Keeps `ticket` (a listener's place for this connection) until the socket is closed: it is dropped just
    // before (its release takes its owner's lock under closeMutex, so that owner never takes closeMutex).
    void holdUntilClosed(std::shared_ptr<void> ticket);

    // TLS set-up on the accepted socket of a secure transport (server's certificate verified, client role).
    // Logs every failure ("Reverse SSL ..." texts) and returns false then; gives up at `deadline`.
    // Call once, before the transport is handed on.
    bool setupPassedInSecureSocket(std::chrono::steady_clock::time_point deadline);
    // The negotiated cipher suite; empty for a plain or not yet secured link.
    wxString getCipherSuite();
    // Timed connect for the TLS side (milliseconds; 0 waits without limit): 0, or a negative network error of
    // the TLS library. A refused or silent first address that needed the wait ends the search. `cancel`
    // (optional) abandons the wait when set.
    static int mbedtls_net_connect_timeout(mbedtls_net_context* context, const char* host, const char* port,
                                           int protocol, uint32_t timeout,
                                           const std::atomic<bool>* cancel = nullptr);

protected:
    // TCP connect plus TLS handshake; error text, empty on success.
    wxString connectViaSSL();
    // Loads the client certificate and CA for this server; *ok tells success, the text says why not.
    wxString initSSL(bool* ok);
    // Configuration, set-up and handshake on `socketFd`; `prefix` starts every error text.
    wxString startTls(const wxString& prefix, std::chrono::steady_clock::time_point deadline);
    wxString tlsError(const char* format, int code) const;
    void closeSocket();
    int receive(unsigned char* buffer, int length, int flags);

    std::atomic<int> socketFd{-1};
    // Held while the socket is closed and while another thread uses its number outside the traffic
    // threads (shutdown, peer address), so that such a use never reaches a closed or reused number.
    std::mutex closeMutex;
    int lastSecureError = 0;
    int recvFlags = MSG_WAITALL;
    std::atomic<bool> shuttingDown{false};
    std::atomic<size_t> sendBufferBytes{0};  // the kernel's send buffer size last read (it grows as the kernel tunes it)
    SendQueueBound queueBound;  // what the send queue holds at most (plain links; see hasSendRoom)
    CertificatePasswordPrompt passwordPrompt;
    std::shared_ptr<void> closeTicket;  // guarded by closeMutex; dropped when the socket closes
    std::unique_ptr<TlsCredentials> credentials;  // secure links only; made by the constructor
    wxString setUpFailure_;  // why the last connect() could not set the TLS link up here (connect thread)
    std::unique_ptr<TlsSession> tls;              // secure links only; made by the constructor
};
