#include "Network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "../common/HostPortTarget.h"

int listenLoopback(const Options& o, int* port) {
    int fd = socket(o.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length;
    if (o.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(uint16_t(o.port));
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(uint16_t(o.port));
        length = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    *port = ntohs(o.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}


void closeGracefully(int client) {
    shutdown(client, SHUT_WR);
    char sink[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{client, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        if (read(client, sink, sizeof sink) <= 0) break;
    }
    close(client);
}

int connectOut(const std::string& target, const std::string& source) {
    std::string host, port;
    if (!hostport::split(target, &host, &port)) return -1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = socket(found->ai_family, SOCK_STREAM, 0);
    addrinfo* local = nullptr;
    hints.ai_family = found->ai_family;
    if (fd >= 0 && !source.empty() &&
        (getaddrinfo(source.c_str(), "0", &hints, &local) != 0 || bind(fd, local->ai_addr, local->ai_addrlen) != 0)) {
        close(fd);
        fd = -1;
    }
    if (local) freeaddrinfo(local);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

