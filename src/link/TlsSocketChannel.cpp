/*
 * Adapts a connected socket to the TlsChannel calls with non-blocking send and recv, mapping errno
 * to the library's WANT and network errors, and serves small reads from a read-ahead buffer filled
 * by one receive; wait() reports readiness from that buffer or from poll().
 */
#include "link/TlsSocketChannel.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

int TlsSocketChannel::send(const unsigned char* buffer, size_t length) {
    // MSG_NOSIGNAL makes a vanished peer an EPIPE result instead of a SIGPIPE that could end the
    // process.
    const ssize_t sent = ::send(socketFd_, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return int(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (errno == EPIPE || errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}

int TlsSocketChannel::recv(unsigned char* buffer, size_t length) {
    if (heldBytes() == 0) {
        // A piece as large as the read-ahead goes straight to the session.
        if (length >= readAheadBytes) return receive(buffer, length);
        if (!ahead_) ahead_ = std::make_unique<unsigned char[]>(readAheadBytes);
        // Example: the session asks for 5 header bytes and the receive brings 3000; 5 go out now
        // and 2995 stay held for the body.
        const int received = receive(ahead_.get(), readAheadBytes);
        if (received <= 0) return received;
        aheadStart_ = 0;
        aheadEnd_ = size_t(received);
    }
    const size_t given = std::min(length, heldBytes());
    std::memcpy(buffer, ahead_.get() + aheadStart_, given);
    aheadStart_ += given;
    return int(given);
}

int TlsSocketChannel::receive(unsigned char* buffer, size_t length) {
    const ssize_t received = ::recv(socketFd_, buffer, length, MSG_DONTWAIT);
    if (received >= 0) return int(received);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_READ;
    if (errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_RECV_FAILED;
}

bool TlsSocketChannel::wait(bool writing, int timeoutMs) {
    // Held bytes can be handed out without the socket, so no poll is needed.
    if (!writing && heldBytes() > 0) return true;
    pollfd entry{socketFd_, short(writing ? POLLOUT : POLLIN), 0};
    const int ready = poll(&entry, 1, timeoutMs);
    return ready != 0;  // readable, writable, hung up or failed: the next call tells which
}
