// Zero-logic two-hop forwarders for the USB relay benchmark: the stand-in driver's local socket on one side,
// TCP to the test server on the other, and nothing between but the framing each side needs (the driver's
// call record in, the 8-byte frame prefix out; no compression, no routing, no login). They are the
// ceiling the client's relay is measured against: a blocking form (one thread per direction, one receive
// of each header and body, one send per message), a single-thread epoll form (non-blocking sockets,
// large batched receives, every complete message of a receive framed into one output buffer, one send),
// and the fastest form (runSingle: one thread, edge-triggered epoll, greedy reads, every
// complete message sent in place by one sendmsg whose iovec points into the receive buffer; nothing is
// copied unless a send stays partial).
//
// Header-only on purpose: every .cpp under bench/ is a program of its own.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// Waits on `epollFd` and hands each event to `handle` until it returns false or the wait fails.
template <class Handle>
inline void eachEvent(int epollFd, Handle handle) {
    for (;;) {
        epoll_event events[2];
        const int n = epoll_wait(epollFd, events, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        for (int i = 0; i < n; ++i)
            if (!handle(events[i])) return;
    }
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
    eachEvent(epollFd, [&](const epoll_event& event) {
        Side& side = *static_cast<Side*>(event.data.ptr);
        Side& other = &side == &driver ? tcp : driver;
        bool running = true;
        if (event.events & EPOLLOUT) running = flush(side);
        if (running && (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            const ssize_t r = recv(side.fd, side.in.data() + side.inLength, side.in.size() - side.inLength, 0);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) running = false;
            if (r > 0) {
                side.inLength += size_t(r);
                running = frameComplete(side, other, &side == &driver) && flush(other);
            }
        }
        watch(epollFd, side, side.outStart < side.out.size());
        watch(epollFd, other, other.outStart < other.out.size());
        return running;
    });
    close(epollFd);
}

// One direction of the fastest forwarder: bytes received from `fd` and not yet forwarded ([begin, end) of
// `in`), and the unsent tail of a partial send to `fd` (`pending`), which stops the other side's reading.
struct Stream {
    int fd = -1;
    bool fromDriver = false;  // messages come without a prefix; else with the 8-byte frame prefix
    std::vector<unsigned char> in = std::vector<unsigned char>(1u << 20);
    size_t begin = 0, end = 0;
    std::vector<unsigned char> pending;
    size_t pendingStart = 0;
};

// The length of the whole input unit at `p` (prefix included) once `left` bytes hold its prefix and
// header; 0 when they do not yet; SIZE_MAX on a broken stream.
inline size_t unitLength(const Stream& s, const unsigned char* p, size_t left) {
    const size_t inPrefix = s.fromDriver ? 0 : kFramePrefix;
    if (left < inPrefix + kHeader) return 0;
    if (s.fromDriver) {
        const uint32_t dataLen = get32(p + 29);
        return dataLen > kMaxMessage ? SIZE_MAX : kHeader + size_t(dataLen);
    }
    const uint32_t total = get32(p + 4);
    if (get32(p) != 0 || total < kHeader || total > kMaxMessage) return SIZE_MAX;
    return kFramePrefix + total;
}

// Sends every complete unit of `from` to `to` with one sendmsg per up to 512 messages, each message an
// iovec pair (its new 8-byte prefix, its bytes in place). A partial send keeps the rest in `to.pending`.
// False on a broken stream or a failed socket.
inline bool forwardComplete(Stream& from, Stream& to) {
    constexpr size_t kMaxBatch = 512;
    unsigned char prefixes[kMaxBatch][8];
    iovec iov[2 * kMaxBatch];
    const size_t inPrefix = from.fromDriver ? 0 : kFramePrefix;
    while (to.pending.empty()) {
        size_t count = 0, bytes = 0, at = from.begin;
        while (count < kMaxBatch) {
            const size_t unit = unitLength(from, &from.in[at], from.end - at);
            if (unit == SIZE_MAX) return false;
            if (unit == 0 || from.end - at < unit) break;
            const uint32_t total = uint32_t(unit - inPrefix);
            put32(prefixes[count], from.fromDriver ? 0 : kSelectorTx);
            put32(prefixes[count] + 4, total);
            iov[2 * count] = {prefixes[count], 8};
            iov[2 * count + 1] = {&from.in[at + inPrefix], total};
            bytes += 8 + total;
            at += unit;
            ++count;
        }
        if (count == 0) break;
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = 2 * count;
        ssize_t r;
        do r = sendmsg(to.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (r < 0 && errno == EINTR);
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        size_t sent = r < 0 ? 0 : size_t(r);
        if (sent < bytes) {  // keep the unsent tail; the other side waits until it is out
            for (size_t i = 0; i < 2 * count; ++i) {
                const size_t skip = std::min(sent, iov[i].iov_len);
                sent -= skip;
                const auto* base = static_cast<const unsigned char*>(iov[i].iov_base);
                to.pending.insert(to.pending.end(), base + skip, base + iov[i].iov_len);
            }
        }
        from.begin = at;
    }
    if (from.begin == from.end) from.begin = from.end = 0;
    return true;
}

// Reads `from` until it is drained (a short read drains it: edge-triggered epoll reports later data anew)
// or `to` cannot take more, forwarding as it goes. False when either side ended or broke.
inline bool pump(Stream& from, Stream& to) {
    while (to.pending.empty()) {
        if (from.end == from.in.size()) {  // make room: move the incomplete tail down, or grow for a big one
            if (from.begin > 0) {
                std::memmove(from.in.data(), from.in.data() + from.begin, from.end - from.begin);
                from.end -= from.begin;
                from.begin = 0;
            } else {
                from.in.resize(from.in.size() * 2);
            }
        }
        const size_t room = from.in.size() - from.end;
        const ssize_t r = recv(from.fd, from.in.data() + from.end, room, MSG_DONTWAIT);
        if (r == 0) return false;
        if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        from.end += size_t(r);
        if (!forwardComplete(from, to)) return false;
        if (size_t(r) < room) break;
    }
    return true;
}

// Watches `s` for room to send only while it has a partial send waiting (rare), so a send's completion
// never wakes the thread for nothing.
inline void watchRoom(int epollFd, Stream& s) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLET | EPOLLRDHUP | (s.pending.empty() ? 0u : unsigned(EPOLLOUT));
    e.data.ptr = &s;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, s.fd, &e);
}

// Sends what waits in `to.pending`; when it is all out, goes on reading `from`. False on a failed socket.
inline bool drainPending(Stream& to, Stream& from) {
    while (to.pendingStart < to.pending.size()) {
        const ssize_t r = send(to.fd, to.pending.data() + to.pendingStart, to.pending.size() - to.pendingStart,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        to.pendingStart += size_t(r);
    }
    to.pending.clear();
    to.pendingStart = 0;
    return forwardComplete(from, to) && pump(from, to);
}

// The fastest zero-logic forwarder: one thread, both sockets in one edge-triggered epoll set, watched for
// room to send only while a partial send waits (no epoll_ctl per message). Returns when either side closes.
inline void runSingle(int driverFd, int tcpFd) {
    Stream driver, tcp;
    driver.fd = driverFd;
    driver.fromDriver = true;
    tcp.fd = tcpFd;
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    for (Stream* s : {&driver, &tcp}) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
        e.data.ptr = s;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, s->fd, &e);
    }
    eachEvent(epollFd, [&](const epoll_event& event) {
        Stream& side = *static_cast<Stream*>(event.data.ptr);
        Stream& other = &side == &driver ? tcp : driver;
        const bool waited[2] = {!driver.pending.empty(), !tcp.pending.empty()};
        bool running = true;
        if (event.events & EPOLLOUT && !side.pending.empty()) running = drainPending(side, other);
        if (running && event.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) running = pump(side, other);
        if (waited[0] != !driver.pending.empty()) watchRoom(epollFd, driver);
        if (waited[1] != !tcp.pending.empty()) watchRoom(epollFd, tcp);
        return running;
    });
    close(epollFd);
}

}  // namespace forwarders
