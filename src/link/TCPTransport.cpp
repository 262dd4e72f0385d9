#include "link/TCPTransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <wx/log.h>

TCPTransport::TCPTransport(int acceptedSocket, Application* application, const wxString& host, int port, bool secure)
    : Transport(application, host, port, secure, nullptr), socketFd(acceptedSocket) {
    if (acceptedSocket != -1) {
        int one = 1;
        setsockopt(acceptedSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

TCPTransport::~TCPTransport() { closeSocket(); }

bool TCPTransport::requiresConnect() { return socketFd == -1; }

wxString TCPTransport::connect() { return secure ? connectViaSSL() : connectNormal(); }

wxString TCPTransport::connectViaSSL() {
    return wxString::Format("Error TLS is not available for %s:%d", host, port);
}

void TCPTransport::shutdown() {
    shuttingDown = true;
    int fd = socketFd;
    if (fd != -1) ::shutdown(fd, SHUT_RDWR);
}

void TCPTransport::closeSocket() {
    int fd = socketFd.exchange(-1);
    if (fd != -1) ::close(fd);
}

wxString TCPTransport::getSecurePeerInfoString() { return wxString(); }

void TCPTransport::freeSpecificBuffers() { closeSocket(); }

int TCPTransport::getSecureError(int) { return lastSecureError; }

int TCPTransport::recv(unsigned char* buffer, int length) {
    int result = int(::recv(socketFd, buffer, size_t(length), recvFlags));
    for (int retry = 0; result == -1 && errno == ENOBUFS && retry < 15 && !shuttingDown; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(333));
        wxLogError("tcp recv unable to allocate buffer, you are running out of resources!");
        result = int(::recv(socketFd, buffer, size_t(length), recvFlags));
    }
    return result;
}

int TCPTransport::secureRecv(unsigned char*, int) {
    errno = ENOTSUP;
    return -1;
}

int TCPTransport::send(const unsigned char* buffer, int length) {
    // MSG_NOSIGNAL: a peer that went away gives EPIPE instead of killing the process.
    return int(::send(socketFd, buffer, size_t(length), MSG_NOSIGNAL));
}

int TCPTransport::secureSend(const unsigned char*, int) {
    errno = ENOTSUP;
    return -1;
}

int TCPTransport::getpeername(sockaddr* address, socklen_t* length) {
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
    return getaddrinfo(host.mb_str(), port.mb_str(), hints, result);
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
    int resolved = macgetaddrinfo(host, portText, &hints, &addresses, &hardwareAddress);
    if (resolved != 0) {
        wxString reason = hardwareAddress ? wxString("MAC error") : wxString::FromUTF8(gai_strerror(resolved));
        wxString safeHost = host;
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
    return wxString::Format("Could not connect to %s:%d", host, port);
}
