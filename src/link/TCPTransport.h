// TCPTransport: the Transport of servers reached over TCP.
//
// Created either with no socket (-1: connect() resolves the host and tries every address with a 7-second
// limit each) or with a socket accepted from a server that connected in (usable at once). TLS comes in
// through the secure operations (connectViaSSL, secureRecv, secureSend, getSecurePeerInfoString,
// freeSpecificBuffers), which a TLS-capable build overrides; this plain form refuses secure links.
//
// Ownership: the socket belongs to the transport; shutdown() shuts it down (unblocking readers and writers)
// and freeSpecificBuffers() / the destructor close it, so no descriptor is closed while another thread may
// still be blocked on it. Threading: connect() on the connect thread; recv/send on the receive/transmit
// threads; shutdown() from any thread.
#pragma once

#include <netdb.h>

#include <atomic>

#include "link/Transport.h"

class TCPTransport : public Transport {
public:
    static constexpr int connectTimeoutMs = 7000;

    // `acceptedSocket` is a connected socket that the transport takes over, or -1.
    TCPTransport(int acceptedSocket, Application* application, const wxString& host, int port, bool secure);
    ~TCPTransport() override;

    bool requiresConnect() override;
    wxString connect() override;
    void shutdown() override;
    wxString getSecurePeerInfoString() override;
    void freeSpecificBuffers() override;
    int getSecureError(int result) override;
    int recv(unsigned char* buffer, int length) override;
    int secureRecv(unsigned char* buffer, int length) override;
    int send(const unsigned char* buffer, int length) override;
    int secureSend(const unsigned char* buffer, int length) override;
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
    static void staticInitializer() {}
    static void staticCleanup() {}

    int getSocket() const { return socketFd; }

protected:
    // The TLS connect; this plain form has none and returns an error text.
    virtual wxString connectViaSSL();
    void closeSocket();

    std::atomic<int> socketFd{-1};
    int lastSecureError = 0;
    int recvFlags = MSG_WAITALL;
    std::atomic<bool> shuttingDown{false};
};
