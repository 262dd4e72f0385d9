// Zero-logic two-hop forwarders for the USB relay benchmark: the stand-in driver's local socket on one side,
// TCP to the test server on the other, and nothing between but the framing each side needs (the driver's
// call record in, the 8-byte frame prefix out; no compression, no routing, no login). They are the
// ceiling the client's relay is measured against: a blocking form (one thread per direction, one receive
// of each header and body, one send per message) and a single-thread epoll form (non-blocking sockets,
// large batched receives, every complete message of a receive framed into one output buffer, one send).
//
// Header-only on purpose: every .cpp under bench/ is a program of its own.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace forwarders {

constexpr uint32_t kHeader = 33;
constexpr uint32_t kDriverCallPrefix = 8;  // selector, length
constexpr uint32_t kFramePrefix = 8;       // compressed size (0: raw), total size
constexpr uint32_t kMaxMessage = 64u * 1024 * 1024;
constexpr uint32_t kSelectorTx = 4;

inline uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline bool sendAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

inline bool recvAll(int fd, unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Opens the driver channel (open and login calls, each answered by a 4-byte status) and attaches the
// device at `local` with a bind answer, as the client does. Returns the socket or -1.
inline int openDriver(const std::string& socketPath, uint32_t local) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || socketPath.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return close(fd), -1;
    for (uint32_t selector : {0u, 2u}) {
        unsigned char call[8] = {}, status[4];
        put32(call, selector);
        if (!sendAll(fd, call, sizeof call) || !recvAll(fd, status, sizeof status) || get32(status) != 0)
            return close(fd), -1;
    }
    std::vector<unsigned char> bind(kDriverCallPrefix + kHeader + 5, 0);
    put32(&bind[0], kSelectorTx);
    put32(&bind[4], kHeader + 5);
    unsigned char* m = &bind[kDriverCallPrefix];
    m[0] = 39;  // bind answer
    put32(&m[25], local);
    put32(&m[29], 5);
    m[kHeader] = 1;      // bound
    m[kHeader + 4] = 2;  // high speed
    if (!sendAll(fd, bind.data(), bind.size())) return close(fd), -1;
    return fd;
}

inline int connectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return close(fd), -1;
    return fd;
}

// One thread per direction, blocking sockets. Returns when either side closes.
inline void runBlocking(int driverFd, int tcpFd) {
    std::thread up([&] {
        std::vector<unsigned char> buffer(kFramePrefix + kHeader);
        for (;;) {
            if (!recvAll(driverFd, &buffer[kFramePrefix], kHeader)) break;
            const uint32_t dataLen = get32(&buffer[kFramePrefix + 29]);
            if (dataLen > kMaxMessage) break;
            buffer.resize(kFramePrefix + kHeader + dataLen);
            if (!recvAll(driverFd, &buffer[kFramePrefix + kHeader], dataLen)) break;
            put32(&buffer[0], 0);
            put32(&buffer[4], kHeader + dataLen);
            if (!sendAll(tcpFd, buffer.data(), buffer.size())) break;
        }
        shutdown(tcpFd, SHUT_RDWR);
    });
    std::vector<unsigned char> buffer(kDriverCallPrefix);
    for (;;) {
        unsigned char prefix[kFramePrefix];
        if (!recvAll(tcpFd, prefix, sizeof prefix)) break;
        const uint32_t total = get32(prefix + 4);
        if (get32(prefix) != 0 || total < kHeader || total > kMaxMessage) break;  // compression is off
        buffer.resize(kDriverCallPrefix + total);
        if (!recvAll(tcpFd, &buffer[kDriverCallPrefix], total)) break;
        put32(&buffer[0], kSelectorTx);
        put32(&buffer[4], total);
        if (!sendAll(driverFd, buffer.data(), buffer.size())) break;
    }
    shutdown(driverFd, SHUT_RDWR);
    up.join();
}

// One side of the epoll forwarder: what was received and not yet framed, what waits to be sent.
struct Side {
    int fd = -1;
    std::vector<unsigned char> in;
    size_t inLength = 0;
    std::vector<unsigned char> out;
    size_t outStart = 0;
    bool wantOut = false;
};

// Frames every complete message at the front of `from.in` into `to.out`. Returns false on a broken stream.
inline bool frameComplete(Side& from, Side& to, bool fromDriver) {
    size_t at = 0;
    const size_t inPrefix = fromDriver ? 0 : kFramePrefix;
    for (;;) {
        const size_t left = from.inLength - at;
        if (left < inPrefix + kHeader) break;
        const unsigned char* p = &from.in[at];
        uint32_t total;
        if (fromDriver) {
            const uint32_t dataLen = get32(p + 29);
            if (dataLen > kMaxMessage) return false;
            total = kHeader + dataLen;
        } else {
            total = get32(p + 4);
            if (get32(p) != 0 || total < kHeader || total > kMaxMessage) return false;
        }
        if (left < inPrefix + total) {
            if (from.in.size() < inPrefix + total) from.in.resize(inPrefix + total + (1u << 16));
            break;
        }
        unsigned char prefix[8];
        put32(prefix, fromDriver ? 0 : kSelectorTx);
        put32(prefix + 4, total);
        to.out.insert(to.out.end(), prefix, prefix + 8);
        to.out.insert(to.out.end(), p + inPrefix, p + inPrefix + total);
        at += inPrefix + total;
    }
    if (at > 0) {
        std::memmove(from.in.data(), from.in.data() + at, from.inLength - at);
        from.inLength -= at;
    }
    return true;
}

// Sends what `side.out` holds; returns false when the socket failed.
inline bool flush(Side& side) {
    while (side.outStart < side.out.size()) {
        const ssize_t r = send(side.fd, side.out.data() + side.outStart, side.out.size() - side.outStart, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) return false;
        side.outStart += size_t(r);
    }
    if (side.outStart == side.out.size()) side.out.clear(), side.outStart = 0;
    return true;
}

inline void watch(int epollFd, Side& side, bool wantOut) {
    if (side.wantOut == wantOut) return;
    side.wantOut = wantOut;
    epoll_event e{};
    e.events = EPOLLIN | (wantOut ? EPOLLOUT : 0u);
    e.data.ptr = &side;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, side.fd, &e);
}

// One thread, both sockets non-blocking under one epoll set. Returns when either side closes.
inline void runEpoll(int driverFd, int tcpFd) {
    Side driver, tcp;
    driver.fd = driverFd;
    tcp.fd = tcpFd;
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    for (Side* s : {&driver, &tcp}) {
        fcntl(s->fd, F_SETFL, fcntl(s->fd, F_GETFL) | O_NONBLOCK);
        s->in.resize(256 * 1024);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = s;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, s->fd, &e);
    }
    bool running = true;
    while (running) {
        epoll_event events[2];
        const int n = epoll_wait(epollFd, events, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        for (int i = 0; i < n && running; ++i) {
            Side& side = *static_cast<Side*>(events[i].data.ptr);
            Side& other = &side == &driver ? tcp : driver;
            if (events[i].events & EPOLLOUT) running = flush(side);
            if (running && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                const ssize_t r = recv(side.fd, side.in.data() + side.inLength, side.in.size() - side.inLength, 0);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) running = false;
                if (r > 0) {
                    side.inLength += size_t(r);
                    running = frameComplete(side, other, &side == &driver) && flush(other);
                }
            }
            watch(epollFd, side, side.outStart < side.out.size());
            watch(epollFd, other, other.outStart < other.out.size());
        }
    }
    close(epollFd);
}

}  // namespace forwarders
