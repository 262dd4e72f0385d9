/*
 * Adapts the peer link's calls to the return codes an mbed TLS session expects: a failed send
 * becomes the network send error, and a read with no packet yet becomes WANT_READ.
 */
#include "link/PeerLinkTlsChannel.h"

#include <climits>

#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

#include "link/EnetPeerLink.h"

int PeerLinkTlsChannel::send(const unsigned char* buffer, size_t length) {
    // A length beyond int cannot be handed to the link, so it fails instead of being truncated.
    if (length > size_t(INT_MAX)) return MBEDTLS_ERR_NET_SEND_FAILED;
    const int sent = link_.send(buffer, int(length));
    return sent > 0 || length == 0 ? sent : MBEDTLS_ERR_NET_SEND_FAILED;
}

int PeerLinkTlsChannel::recv(unsigned char* buffer, size_t length) {
    const int received = link_.readSome(buffer, length > size_t(INT_MAX) ? INT_MAX : int(length));
    return received == EnetPeerLink::kNothingYet ? MBEDTLS_ERR_SSL_WANT_READ : received;
}

bool PeerLinkTlsChannel::wait(bool writing, int timeoutMs) {
    // A send never has to wait for room: the link queues each packet at once.
    return writing || link_.awaitBytes(timeoutMs);
}
