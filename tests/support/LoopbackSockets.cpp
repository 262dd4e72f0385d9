/*
 * Opens loopback TCP sockets for tests. listenOn binds to a port the kernel chooses and reads that
 * port back. connectedPair and closedPort build on listenOn. writeAll loops over send until every
 * byte is out.
 */
#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int LoopbackSockets::listenOn(int* port, int backlog, bool ipv6) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Zero-initialised, so the port is 0 and bind lets the kernel pick a free one.
    sockaddr_storage address{};
    socklen_t length;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    // getsockname writes the bound address back into `address`, and the chosen port is read from
    // there. If any of the three steps fails, the socket is closed and -1 returned.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

bool LoopbackSockets::connectedPair(int* client, int* server) {
    int port = 0;
    int listener = listenOn(&port);
    if (listener < 0) return false;
    *client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    bool ok = connect(*client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    *server = ok ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return ok && *server >= 0;
}

int LoopbackSockets::closedPort() {
    int port = 0;
    int fd = listenOn(&port);
    // The port number is kept after its socket is closed, so nothing listens on it.
    close(fd);
    return port;
}

bool LoopbackSockets::writeAll(int fd, const void* bytes, size_t length) {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        // Short sends advance `at` and repeat, and a return of 0 or -1 ends with false.
        ssize_t n = send(fd, at, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}
