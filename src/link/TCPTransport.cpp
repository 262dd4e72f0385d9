#include "link/TCPTransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <wx/log.h>

#include "foundation/HostPortText.h"
#include "foundation/LogLineText.h"
#include "link/TlsCredentials.h"
#include "link/TlsErrorText.h"
#include "link/TlsSession.h"

namespace {
// The error texts of the TLS set-up steps (|code|, host, port, the library's text).
const char* const kSeedFailed = "Error -0x%04x calling ssl entropy seed when connect to %s:%d, %s";
const char* const kNetConnectFailed = "Error -0x%04x calling ssl net connect to %s:%d, %s";
const char* const kBlockingFailed = "Error -0x%04x setting ssl blocking when connect to %s:%d, %s";
const char* const kDefaultsFailed = "Error -0x%04x setting ssl config defaults when connecting to %s:%d, %s";
const char* const kSetupFailed = "Error -0x%04x calling ssl setup when connecting to %s:%d, %s";
const char* const kHandshakeFailed = "Error -0x%04x during SSL handshake when connecting to %s:%d, %s";
const char* const kReversePrefix = "Reverse SSL ";

void setNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
}  // namespace

TCPTransport::TCPTransport(int acceptedSocket, Application* application, const wxString& host, int port, bool secure)
    : Transport(application, host, port, secure, nullptr), socketFd(acceptedSocket) {
    if (acceptedSocket != -1) setNoDelay(acceptedSocket);
    if (secure) {
        // Made once here, never replaced: shutdown() may reach the session from another thread at any time.
        credentials = std::make_unique<TlsCredentials>();
        tls = std::make_unique<TlsSession>();
    }
}

TCPTransport::~TCPTransport() { closeSocket(); }

bool TCPTransport::requiresConnect() { return socketFd == -1; }

wxString TCPTransport::connect() { return secure ? connectViaSSL() : connectNormal(); }

void TCPTransport::shutdown() {
    shuttingDown = true;
    passwordPrompt.cancel();
    if (tls) tls->closeNotify();
    std::lock_guard<std::mutex> lock(closeMutex);
    int fd = socketFd;
    if (fd != -1) ::shutdown(fd, SHUT_RDWR);
}

void TCPTransport::closeSocket() {
    std::lock_guard<std::mutex> lock(closeMutex);
    // The place goes back before the number does: whoever may cut this connection (a listener shutting its
    // socket down for a newcomer) does so under the place's own lock, so never on a closed or reused number.
    closeTicket.reset();
    int fd = socketFd.exchange(-1);
    if (fd != -1) ::close(fd);
}

void TCPTransport::holdUntilClosed(std::shared_ptr<void> ticket) {
    std::lock_guard<std::mutex> lock(closeMutex);
    closeTicket = std::move(ticket);
}

wxString TCPTransport::getSecurePeerInfoString() { return tls ? tls->peerInfo() : wxString(); }

wxString TCPTransport::getCipherSuite() { return tls ? tls->cipherSuite() : wxString(); }

void TCPTransport::freeSpecificBuffers() {
    if (tls) tls->release();
    closeSocket();
}

int TCPTransport::getSecureError(int) { return lastSecureError; }

int TCPTransport::recv(unsigned char* buffer, int length) { return receive(buffer, length, recvFlags); }

int TCPTransport::recvAvailable(unsigned char* buffer, int length) { return receive(buffer, length, 0); }

int TCPTransport::receive(unsigned char* buffer, int length, int flags) {
    int result = int(::recv(socketFd, buffer, size_t(length), flags));
    // A receive that never waits (the data-path loop's) hands ENOBUFS on: the loop retries it later
    // (Transport::noBufferRetries), as it may not sleep. A link's own receive thread waits here.
    if (flags & MSG_DONTWAIT) return result;
    for (int retry = 0; result == -1 && errno == ENOBUFS && retry < noBufferRetries && !shuttingDown; ++retry) {
        std::this_thread::sleep_for(noBufferRetryDelay);
        logNoBuffer();
        result = int(::recv(socketFd, buffer, size_t(length), flags));
    }
    return result;
}

int TCPTransport::peerEnd() {
    const int fd = socketFd.load();
    if (fd < 0 || shuttingDown) return -1;
    pollfd ended{fd, POLLRDHUP, 0};
    if (::poll(&ended, 1, 0) != 1) return -1;
    if (ended.revents & POLLERR) {
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0 ? error : ECONNRESET;
    }
    return ended.revents & (POLLHUP | POLLRDHUP) ? 0 : -1;
}

int TCPTransport::secureRecv(unsigned char* buffer, int length) {
    const int result = tls ? tls->read(buffer, length, shuttingDown) : MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    if (shuttingDown) return 0;
    if (result < 0) {
        lastSecureError = result;
        errno = EPROTO;  // the log line shows lastSecureError
    }
    return result;
}

int TCPTransport::send(const unsigned char* buffer, int length) {
    // MSG_NOSIGNAL: a peer that went away gives EPIPE instead of killing the process.
    const int result = int(::send(socketFd, buffer, size_t(length), MSG_NOSIGNAL));
    if (result > 0) queueBound.noteSent(size_t(result));
    return result;
}

int TCPTransport::secureSend(const unsigned char* buffer, int length) {
    const int result = tls ? tls->write(buffer, length, shuttingDown) : MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    if (shuttingDown) return 0;
    if (result < 0) {
        lastSecureError = result;
        errno = EPROTO;
    }
    return result;
}

int TCPTransport::getpeername(sockaddr* address, socklen_t* length) {
    std::lock_guard<std::mutex> lock(closeMutex);  // the number is not closed (and reused) meanwhile
    int fd = socketFd;
    if (fd == -1) return -1;
    return ::getpeername(fd, address, length);
}

int TCPTransport::macgetaddrinfo(const wxString& host, const wxString& port, const addrinfo* hints,
                                 addrinfo** result, bool* hardwareAddress) {
    bool looksLikeMac = host.length() == 17;
    for (int colon : {2, 5, 8, 11, 14}) looksLikeMac = looksLikeMac && host[colon] == ':';
    *hardwareAddress = looksLikeMac;
    if (looksLikeMac) {
        wxLogMessage("Looking up server by MAC not yet supported on this platform");
        *result = nullptr;
        return -1;
    }
    // The name as UTF-8 bytes, whatever the locale (in the C locale a non-ASCII name would convert to nothing).
    return getaddrinfo(host.utf8_str(), port.utf8_str(), hints, result);
}

bool TCPTransport::setBlocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

bool TCPTransport::timedConnect(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    if (!setBlocking(fd, false)) return false;
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS) return false;
        // Wait in short slices so that a shut-down abandons the attempt quickly.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int ready = 0;
        while (ready == 0) {
            if (shuttingDown) return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{fd, POLLOUT, 0};
            ready = poll(&entry, 1, int(std::min<long long>(left.count(), 100)));
            if (ready < 0 && errno == EINTR) ready = 0;
        }
        if (ready != 1) return false;
        int socketError = 0;
        socklen_t errorLength = sizeof socketError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &errorLength) != 0 || socketError != 0) return false;
    }
    setBlocking(fd, true);
    return true;
}

wxString TCPTransport::connectNormal() {
    const wxString portText = wxString::Format("%d", port);
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    bool hardwareAddress = false;
    // An IPv6 address is kept in brackets ("[::1]"); the resolver takes it without them.
    int resolved = macgetaddrinfo(HostPortText::resolverHost(host), portText, &hints, &addresses, &hardwareAddress);
    if (resolved != 0) {
        wxString reason = hardwareAddress ? wxString("MAC error") : wxString::FromUTF8(gai_strerror(resolved));
        wxString safeHost = LogLineText::name(host);
        safeHost.Replace("%", "%%");
        return wxString::Format("Error '%s' getaddrinfo failed for %s:%s", reason, safeHost, portText);
    }
    for (addrinfo* entry = addresses; entry && !shuttingDown; entry = entry->ai_next) {
        int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Linux has no SO_NOSIGPIPE; sends use MSG_NOSIGNAL instead, so only TCP_NODELAY can fail here.
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
            !timedConnect(fd, entry->ai_addr, entry->ai_addrlen)) {
            ::close(fd);
            continue;
        }
        socketFd = fd;
        freeaddrinfo(addresses);
        if (shuttingDown) ::shutdown(fd, SHUT_RDWR);  // a close raced the connect: unblock the readers at once
        return wxString();
    }
    if (addresses) freeaddrinfo(addresses);
    return wxString::Format("Could not connect to %s:%d", LogLineText::name(host), port);
}

// ---- TLS ------------------------------------------------------------------------------------------------

wxString TCPTransport::tlsError(const char* format, int code) const {
    return wxString::Format(format, TlsErrorText::number(code), LogLineText::name(host), port,
                            TlsErrorText::describe(code));
}

wxString TCPTransport::initSSL(bool* ok) {
    *ok = false;
    const wxString failure = credentials->load(application, host, port,
                                               [this](wxString* password) { return passwordPrompt.ask(password); });
    *ok = failure.empty();
    return failure;
}

wxString TCPTransport::connectViaSSL() {
    bool ok = false;
    wxString failure = initSSL(&ok);
    setUpFailure_ = ok ? wxString() : credentials->failureInWords();
    if (!ok) return failure;
    int result = tls->seed();
    if (result != 0) return tlsError(kSeedFailed, result);
    mbedtls_net_context net;
    mbedtls_net_init(&net);
    result = mbedtls_net_connect_timeout(&net, HostPortText::resolverHost(host).utf8_str(),
                                         wxString::Format("%d", port).utf8_str(),
                                         MBEDTLS_NET_PROTO_TCP, uint32_t(connectTimeoutMs), &shuttingDown);
    if (result != 0) return tlsError(kNetConnectFailed, result);
    socketFd = net.fd;
    if (shuttingDown) ::shutdown(net.fd, SHUT_RDWR);  // a close raced the connect
    result = mbedtls_net_set_block(&net);
    if (result != 0) return tlsError(kBlockingFailed, result);
    setNoDelay(net.fd);
    return startTls(wxString(), std::chrono::steady_clock::time_point::max());
}

bool TCPTransport::setupPassedInSecureSocket(std::chrono::steady_clock::time_point deadline) {
    bool ok = false;
    wxString failure = initSSL(&ok);
    if (ok) {
        const int result = tls->seed();
        if (result != 0) failure = kReversePrefix + tlsError(kSeedFailed, result);
    }
    if (ok && failure.empty() && !setBlocking(socketFd, true))
        failure = kReversePrefix + tlsError(kBlockingFailed, MBEDTLS_ERR_NET_SOCKET_FAILED);
    if (ok && failure.empty()) failure = startTls(kReversePrefix, deadline);
    if (failure.empty()) return true;
    wxLogMessage("%s", failure);
    return false;
}

wxString TCPTransport::startTls(const wxString& prefix, std::chrono::steady_clock::time_point deadline) {
    int result = tls->loadDefaults(credentials.get());
    if (result != 0) return prefix + tlsError(kDefaultsFailed, result);
    result = tls->setUp(socketFd);
    if (result != 0) return prefix + tlsError(kSetupFailed, result);
    result = tls->handshake(shuttingDown, deadline);
    if (result != 0) return prefix + tlsError(kHandshakeFailed, result);
    return wxString();
}

int TCPTransport::mbedtls_net_connect_timeout(mbedtls_net_context* context, const char* host, const char* port,
                                              int protocol, uint32_t timeout, const std::atomic<bool>* cancel) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    const bool udp = protocol == MBEDTLS_NET_PROTO_UDP;
    hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_protocol = udp ? IPPROTO_UDP : IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host, port, &hints, &addresses) != 0) return MBEDTLS_ERR_NET_UNKNOWN_HOST;
    auto giveUp = [context](int code) {
        ::close(context->fd);
        context->fd = -1;
        return code;
    };
    int result = MBEDTLS_ERR_NET_UNKNOWN_HOST;
    for (addrinfo* entry = addresses; entry; entry = entry->ai_next) {
        context->fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (context->fd < 0) {
            result = MBEDTLS_ERR_NET_SOCKET_FAILED;
            continue;
        }
        if (!setBlocking(context->fd, false)) {
            result = giveUp(MBEDTLS_ERR_NET_CONNECT_FAILED);
            break;
        }
        if (::connect(context->fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            result = 0;
            break;
        }
        if (errno != EINPROGRESS) {
            result = giveUp(MBEDTLS_ERR_NET_CONNECT_FAILED);
            continue;
        }
        // Wait for writability in short slices, so that any descriptor number works and a cancel is seen.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        int ready = 0;
        while (ready == 0) {
            if (cancel && *cancel) break;
            long long sliceMs = 100;
            if (timeout != 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                sliceMs = std::min<long long>(left.count(), sliceMs);
            }
            pollfd waiting{context->fd, POLLOUT, 0};
            ready = poll(&waiting, 1, int(sliceMs));
            if (ready < 0 && errno == EINTR) ready = 0;
        }
        if (ready < 0) {
            result = giveUp(-1);
        } else if (ready == 0) {
            result = giveUp(MBEDTLS_ERR_NET_CONNECT_FAILED);
        } else {
            result = 0;
            int socketError = 0;
            socklen_t length = sizeof socketError;
            if (getsockopt(context->fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 && socketError != 0)
                result = giveUp(MBEDTLS_ERR_NET_CONNECT_FAILED);
        }
        break;  // a slow or refused address is not followed by the next one
    }
    freeaddrinfo(addresses);
    if (result == 0 && !setBlocking(context->fd, true)) return giveUp(MBEDTLS_ERR_NET_CONNECT_FAILED);
    return result;
}

// The kernel counts the send buffer with its bookkeeping (up to about twice the payload for small writes),
// so queued plus new payload must stay within half of it; a TLS record adds its header and tag.
// On a plain link the kernel is asked only when the bound of what it holds (last reading plus everything
// sent since) does not prove the room by itself: the same answers with one system call every few hundred
// kilobytes. A secure link asks every time (the TLS library also writes records of its own).
bool TCPTransport::hasSendRoom(size_t bytes) {
    constexpr size_t recordOverhead = 64;
    const int fd = socketFd.load();
    if (fd < 0) return true;  // the send fails at once
    if (!secure && queueBound.surelyFits(bytes + recordOverhead, sendBufferBytes)) return true;
    const uint64_t sentBefore = queueBound.sentSoFar();
    int queued = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return false;
    queueBound.noteKernelReading(size_t(queued), sentBefore);
    const size_t needed = (size_t(queued) + bytes + recordOverhead) * 2;
    if (needed <= sendBufferBytes) return true;
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size < 0) return false;
    sendBufferBytes = size_t(size);
    return needed <= sendBufferBytes;
}
