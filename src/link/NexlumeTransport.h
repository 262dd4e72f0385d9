// NexlumeTransport: the Transport of a server reached through the rendezvous service. It takes over the
// UDP socket that a rendezvous exchange punched and carries the server protocol's frames over a reliable
// peer link on it (EnetPeerLink): one frame per link packet, read as prefix and then body.
//
// connect() opens the link (this side opens it, or waits for the server to, as the exchange settled).
// A secure transport (a CA file was set) then runs a TLS client inside the link (certificates as for a
// TCP server, with the rendezvous texts and certificate choice); a link without TLS is logged with a
// warning that its traffic is not encrypted.
//
// Ownership: created on the main thread by the rendezvous lookup, then owned by the Connection; owns the
// socket and the link. Threading: as Transport (connect on the connect thread, recv on the receive
// thread, send on the transmit thread, shutdown from any thread).
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "link/CertificatePasswordPrompt.h"
#include "link/EnetPeerLink.h"
#include "link/PeerLinkTlsChannel.h"
#include "link/TlsCredentials.h"
#include "link/TlsSession.h"
#include "link/Transport.h"

class NexlumeTransport : public Transport {
public:
    // `host`/`port`: the peer's numeric address and port; `peerId` 16 bytes; `ownKey`/`peerKey` 32 bytes
    // (kept with the link, unused by it); `handOver` non-zero: wait for the server to open the link.
    NexlumeTransport(int socket, const sockaddr_storage& peerAddress, const sockaddr_storage& localAddress,
                     Application* app, const wxString& host, int port, const unsigned char* peerId, bool secure,
                     const unsigned char* ownKey, const unsigned char* peerKey, char handOver);
    ~NexlumeTransport() override;

    bool requiresConnect() override { return true; }
    wxString connect() override;
    void shutdown() override;
    wxString getSecurePeerInfoString() override;
    void freeSpecificBuffers() override;
    int getSecureError(int) override { return secureError; }
    int recv(unsigned char* buffer, int length) override;
    int secureRecv(unsigned char* buffer, int length) override;
    int send(const unsigned char* buffer, int length) override;
    int secureSend(const unsigned char* buffer, int length) override;
    // -1 when *length is below 128; else copies the peer's address (length 128) and returns 0.
    int getpeername(sockaddr* address, socklen_t* length) override;

    // The base58 text of the peer id, as the connect failures name it.
    wxString peerIdText() const;

private:
    wxString connectSecure();
    wxString tlsFailure(const char* step, int code) const;

    EnetPeerLink link;
    // Made once in the constructor when secure, never replaced: shutdown() may reach them from any thread.
    std::unique_ptr<TlsCredentials> credentials;
    std::unique_ptr<PeerLinkTlsChannel> channel;
    std::unique_ptr<TlsSession> tls;
    CertificatePasswordPrompt passwordPrompt;
    sockaddr_storage peerAddress;
    std::array<unsigned char, 32> ownKey{};
    std::array<unsigned char, 32> peerKey{};
    char handOver;
    std::atomic<int> secureError{0};
    std::atomic<bool> shuttingDown{false};
};
