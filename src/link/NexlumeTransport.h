// NexlumeTransport: the Transport of a server reached through the rendezvous service. It takes over the
// UDP socket that a rendezvous exchange punched and carries the server protocol's frames over a reliable
// peer link on it (EnetPeerLink): one frame per link packet, read as prefix and then body.
//
// connect() opens the link (this side opens it, or waits for the server to, as the exchange settled).
// A link without TLS is logged with a warning that its traffic is not encrypted; TLS inside the link is
// not available in this build, so a secure transport refuses to connect rather than fall back to plain.
//
// Ownership: created on the main thread by the rendezvous lookup, then owned by the Connection; owns the
// socket and the link. Threading: as Transport (connect on the connect thread, recv on the receive
// thread, send on the transmit thread, shutdown from any thread).
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "link/EnetPeerLink.h"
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
    wxString getSecurePeerInfoString() override { return wxString(); }
    void freeSpecificBuffers() override {}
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
    EnetPeerLink link;
    sockaddr_storage peerAddress;
    std::array<unsigned char, 32> ownKey{};
    std::array<unsigned char, 32> peerKey{};
    char handOver;
    int secureError = 0;
    std::atomic<bool> shuttingDown{false};
};
