/*
 * A Transport over an EnetPeerLink built on an already-open socket, optionally wrapped in a TLS
 * session that runs through a PeerLinkTlsChannel on the same link. connect opens the link and,
 * when secure, loads credentials and performs the handshake; it returns an empty string on success
 * and error text otherwise. Plain recv and send go straight to the link, the secure ones through
 * the TLS session, and failures are reported through errno. shuttingDown is passed to the TLS
 * calls, and once it is set, secureRecv and secureSend report 0.
 */
#include "link/NexlumeTransport.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include <mbedtls/ssl.h>

#include <wx/log.h>

#include "foundation/Base58.h"
#include "foundation/PeerLog.h"
#include "link/TlsErrorText.h"

NexlumeTransport::NexlumeTransport(int socket, const sockaddr_storage& peerAddress,
                                   const sockaddr_storage& localAddress, Application* app, const wxString& host,
                                   int port, const unsigned char* peerId, bool secure, const unsigned char* ownKey,
                                   const unsigned char* peerKey, char handOver)
    : Transport(app, host, port, secure, peerId),
      link(socket, peerAddress, localAddress),
      peerAddress(peerAddress),
      handOver(handOver) {
    // The TLS objects exist only for a secure transport; the channel feeds the session through the
    // link that the plain path also uses.
    if (secure) {
        credentials = std::make_unique<TlsCredentials>();
        credentials->forRendezvousLink();
        channel = std::make_unique<PeerLinkTlsChannel>(link);
        tls = std::make_unique<TlsSession>();
    }
    // Each key is copied only when given, at the member's own fixed size.
    if (ownKey) std::memcpy(this->ownKey.data(), ownKey, this->ownKey.size());
    if (peerKey) std::memcpy(this->peerKey.data(), peerKey, this->peerKey.size());
}

NexlumeTransport::~NexlumeTransport() { link.close(); }

wxString NexlumeTransport::peerIdText() const {
    return wxString::FromUTF8(Base58::encode(transportId, sizeof transportId).c_str());
}

wxString NexlumeTransport::connect() {
    // A nonzero handOver is passed as the open flag and also chooses between the client-mode and
    // server-mode timeout texts.
    switch (link.open(handOver != 0)) {
        case EnetPeerLink::OpenResult::Linked: break;
        case EnetPeerLink::OpenResult::NoPeerSlot: {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(&peerAddress);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            return wxString::Format("(Server Mode) Peer error while trying Nexlume at %s:%d", text,
                                    int(ntohs(in->sin_port)));
        }
        case EnetPeerLink::OpenResult::HostFailed:
            return wxString::Format("Cannot make the Nexlume link host for peer %s", peerIdText());
        case EnetPeerLink::OpenResult::TimedOut:
            return wxString::Format(handOver ? "(Client Mode) Connection to Nexlume peer %s timed out"
                                             : "(Server Mode) Connection to Nexlume peer %s timed out",
                                    peerIdText());
    }
    // An empty string means success; a plain link succeeds with only a logged warning.
    if (secure) return connectSecure();
    PeerLog::warning("The Nexlume link to peer %s (%s:%d) is not encrypted: set a Certificate Authority File to protect "
                 "its traffic",
                 peerIdText(), host, port);
    return wxString();
}

wxString NexlumeTransport::tlsFailure(const char* step, int code) const {
    const wxString text = wxString::Format("Nexlume SSL Error -0x%04x %s when connecting, %s", TlsErrorText::number(code),
                                           step, TlsErrorText::describe(code));
    wxLogMessage("%s", text);
    return text;
}

wxString NexlumeTransport::connectSecure() {
    // The steps run in a fixed order, each needing the one before: credentials (which may ask for
    // a password that shutdown cancels), entropy seed, config defaults from the credentials,
    // session setup over the channel, then the handshake. The first failure returns its logged
    // text.
    const wxString failure = credentials->load(application, host, port,
                                               [this](wxString* password) { return passwordPrompt.ask(password); });
    if (!failure.empty()) {
        wxLogMessage("%s", failure);
        return failure;
    }
    int result = tls->seed();
    if (result != 0) return tlsFailure("calling ssl entropy seed", result);
    result = tls->loadDefaults(credentials.get());
    if (result != 0) return tlsFailure("setting ssl config defaults", result);
    result = tls->setUp(channel.get());
    if (result != 0) return tlsFailure("calling ssl setup", result);
    result = tls->handshake(shuttingDown);
    if (result != 0) return tlsFailure("during SSL handshake", result);
    return wxString();
}

wxString NexlumeTransport::getSecurePeerInfoString() { return tls ? tls->peerInfo() : wxString(); }

void NexlumeTransport::freeSpecificBuffers() {
    if (tls) tls->release();
}

void NexlumeTransport::shutdown() {
    // The flag is set before the prompt is cancelled and the session and link are closed, so
    // secure I/O returning afterwards sees it.
    shuttingDown = true;
    passwordPrompt.cancel();
    if (tls) tls->closeNotify();
    link.close();
}

int NexlumeTransport::recv(unsigned char* buffer, int length) {
    const int result = link.recv(buffer, length);
    // A link failure is reported as EPROTO for callers that read errno; send uses ECONNRESET
    // instead.
    if (result < 0) errno = EPROTO;
    return result;
}

int NexlumeTransport::send(const unsigned char* buffer, int length) {
    const int result = link.send(buffer, length);
    if (result < 0) errno = ECONNRESET;
    return result;
}

int NexlumeTransport::secureRecv(unsigned char* buffer, int length) {
    const int result = tls ? tls->read(buffer, length, shuttingDown) : MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    // During shutdown any result, even an error, reads as 0, so an interrupted read looks like a
    // closed connection. Otherwise a negative mbed TLS code is kept in secureError.
    if (shuttingDown) return 0;
    if (result < 0) {
        secureError = result;
        errno = EPROTO;
    }
    return result;
}

int NexlumeTransport::secureSend(const unsigned char* buffer, int length) {
    const int result = tls ? tls->write(buffer, length, shuttingDown) : MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    if (shuttingDown) return 0;
    if (result < 0) {
        secureError = result;
        errno = EPROTO;
    }
    return result;
}

int NexlumeTransport::getpeername(sockaddr* address, socklen_t* length) {
    // The caller's buffer must hold a full sockaddr_storage. The stored peer address is copied
    // rather than queried from the socket.
    if (*length < socklen_t(sizeof(sockaddr_storage))) return -1;
    *length = sizeof(sockaddr_storage);
    std::memcpy(address, &peerAddress, sizeof(sockaddr_storage));
    return 0;
}
