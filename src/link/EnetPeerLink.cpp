/*
 * Runs a one-peer ENet host on a UDP socket it is given. open() wraps that socket in a host, then
 * either connects or installs an intercept that drops datagrams from any other address. It waits
 * for the first connect event and starts serviceLoop on its own thread. The service thread and
 * every send share hostMutex_: the loop drains host events into received_ and sleeps in poll() on
 * the socket and an eventfd outside the lock. The reader calls (recv, readSome, awaitBytes,
 * takePacket) touch only received_, current_ and readOffset_. close() disconnects, posts the end
 * mark, signals the eventfd and joins the thread, whose exit destroys the host.
 */
#include "link/EnetPeerLink.h"

#include <algorithm>

#include <enet/enet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>

#include "foundation/ThreadName.h"

// Owns one ENet packet and destroys it when dropped, so a queued packet is freed even if it is
// never read.
struct EnetPeerLink::Packet {
    explicit Packet(ENetPacket* packet) : packet(packet) {}
    ~Packet() { enet_packet_destroy(packet); }
    ENetPacket* packet;
};

namespace {

// enet_initialize runs once per process, whichever link is built first.
std::once_flag enetInitOnce;

// The peer address each waiting host accepts, looked up by the intercept hook (ENet hosts carry no user
// pointer of their own).
std::mutex acceptedMutex;
// Keyed by host pointer; an entry is added by open() when waiting and erased by destroyHost().
std::map<const ENetHost*, ENetAddress> acceptedPeers;

// Only IPv4 is translated; any other family gives host 0, port 0. The host stays in network order
// as sin_addr holds it, while the port is converted to host order as ENet expects.
ENetAddress enetAddressOf(const sockaddr_storage& address) {
    ENetAddress out{};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        out.host = in->sin_addr.s_addr;
        out.port = ntohs(in->sin_port);
    }
    return out;
}

// A steady clock, so connect deadlines are not moved by wall-clock changes.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

EnetPeerLink::EnetPeerLink(int socket, const sockaddr_storage& peerAddress, const sockaddr_storage& localAddress)
    : peerAddress_(peerAddress), localAddress_(localAddress), socket_(socket) {
    std::call_once(enetInitOnce, [] { enet_initialize(); });
    // If eventfd fails, wake_ stays -1 and waitReadable polls only the socket, so close() may wait
    // up to kServiceWaitMs for the loop to see stopService_.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EnetPeerLink::~EnetPeerLink() {
    close();
    std::lock_guard<std::mutex> lock(hostMutex_);
    // Once a host took the socket, destroyHost closes it and sets socket_ to -1.
    if (!host_ && socket_ >= 0) ::close(socket_);  // never adopted by a host
    socket_ = -1;
    if (wake_ >= 0) ::close(wake_);
}

// Called by ENet for each datagram a host receives. Hosts without an entry return 0, so their
// datagrams go on to normal processing.
int EnetPeerLink::interceptForeign(ENetHost* host, ENetEvent*) {
    std::lock_guard<std::mutex> lock(acceptedMutex);
    auto entry = acceptedPeers.find(host);
    if (entry == acceptedPeers.end()) return 0;
    const bool foreign = entry->second.host != host->receivedAddress.host || entry->second.port != host->receivedAddress.port;
    return foreign ? 1 : 0;  // 1: consumed here, i.e. dropped
}

bool EnetPeerLink::makeHost() {
    // One peer slot and one channel; zero bandwidth values leave ENet unthrottled.
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host) return false;
    enet_socket_destroy(host->socket);  // the host's own unbound socket gives way to the punched one
    host->socket = socket_;
    enet_socket_set_option(socket_, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(socket_, ENET_SOCKOPT_BROADCAST, 1);
    enet_socket_set_option(socket_, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
    enet_socket_set_option(socket_, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
    // When the socket's bound address cannot be read, the local address given at construction
    // stands in.
    if (enet_socket_get_address(socket_, &host->address) < 0) host->address = enetAddressOf(localAddress_);
    host->mtu = kMtu;
    host_ = host;
    return true;
}

EnetPeerLink::OpenResult EnetPeerLink::open(bool wait, int waitMs) {
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        if (!makeHost()) return OpenResult::HostFailed;
        if (wait) {
            acceptOnlyPeer_ = true;
            std::lock_guard<std::mutex> registry(acceptedMutex);
            // Registered before the intercept is set, so the hook already finds the address for
            // the first datagram.
            acceptedPeers[host_] = enetAddressOf(peerAddress_);
            host_->intercept = &EnetPeerLink::interceptForeign;
        } else {
            const ENetAddress address = enetAddressOf(peerAddress_);
            // A null result means ENet had no free peer slot.
            if (!enet_host_connect(host_, &address, 1, 0)) return OpenResult::NoPeerSlot;
        }
    }
    // awaitConnect takes hostMutex_ itself on each pass, so it must run after the block above has
    // released it.
    if (!awaitConnect(waitMs)) {
        destroyHost();
        return OpenResult::TimedOut;
    }
    serviceThread_ = ThreadName::start(ThreadRole::EnetService, &EnetPeerLink::serviceLoop, this);
    return OpenResult::Linked;
}

bool EnetPeerLink::awaitConnect(int waitMs) {
    // For example, waitMs 3000 gives 3000 ms of passes, each polling the socket for at most 50 ms.
    const int64_t deadline = nowMs() + waitMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(hostMutex_);
            ENetEvent event;
            // Timeout 0 keeps the lock from being held while blocking; the waiting is done in
            // waitReadable, outside it.
            const int result = enet_host_service(host_, &event, 0);
            if (result < 0) return false;
            if (result > 0) {
                // Any first event other than a connect fails the open; a received packet is freed
                // because nobody would take it.
                if (event.type != ENET_EVENT_TYPE_CONNECT) {
                    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
                    return false;
                }
                peer_ = event.peer;
                everLinked_ = true;
                return true;
            }
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0 || closed_.load()) return false;
        // Capped at 50 ms so that closed_ is noticed within that time.
        waitReadable(int(std::min<int64_t>(left, 50)));
    }
}

bool EnetPeerLink::waitReadable(int timeoutMs) {
    pollfd entries[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    return poll(entries, wake_ >= 0 ? 2 : 1, timeoutMs) > 0;
}

void EnetPeerLink::serviceLoop() {
    bool failed = false;
    while (!stopService_.load() && !failed) {
        {
            std::lock_guard<std::mutex> lock(hostMutex_);
            ENetEvent event;
            int result;
            // Drains every pending event before the lock is released; events other than receive
            // and disconnect are ignored.
            while ((result = enet_host_service(host_, &event, 0)) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) received_.append(std::make_unique<Packet>(event.packet));
                else if (event.type == ENET_EVENT_TYPE_DISCONNECT) received_.appendEndMark();
            }
            // A negative result stops the loop, and the host is destroyed on the way out.
            failed = result < 0;
        }
        if (!failed && !stopService_.load()) waitReadable(kServiceWaitMs);
    }
    destroyHost();
}

void EnetPeerLink::destroyHost() {
    std::lock_guard<std::mutex> lock(hostMutex_);
    if (!host_) return;
    if (acceptOnlyPeer_) {
        std::lock_guard<std::mutex> registry(acceptedMutex);
        acceptedPeers.erase(host_);
    }
    enet_host_destroy(host_);  // closes the socket
    host_ = nullptr;
    peer_ = nullptr;
    socket_ = -1;
}

int EnetPeerLink::send(const void* bytes, int length) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    // Returns 0 before any link existed and -1 after one did. everLinked_ is read under the lock,
    // which is also held where awaitConnect sets it.
    if (!host_ || !peer_) return everLinked_ ? -1 : 0;
    if (peer_->state != ENET_PEER_STATE_CONNECTED || length < 0) return -1;
    ENetPacket* packet = enet_packet_create(bytes, size_t(length), ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return -1;
    // The send failed, so ENet did not take the packet and it is destroyed here.
    if (enet_peer_send(peer_, 0, packet) < 0) {
        enet_packet_destroy(packet);
        return -1;
    }
    // Flushing puts the packet on the wire now instead of at the next service pass, which may be
    // up to kServiceWaitMs away.
    enet_host_flush(host_);
    return length;
}

int EnetPeerLink::recv(void* buffer, int length) {
    if (length < 0) return -1;
    const size_t wanted = size_t(length);
    // Second read of a split packet: `length` must equal the remainder exactly. The packet leaves
    // current_ either way. For example, a 100-byte packet is read as 8 bytes and then 92.
    if (current_) {
        std::unique_ptr<Packet> packet = std::move(current_);
        const size_t left = packet->packet->dataLength - readOffset_;
        if (wanted != left) return -1;
        std::memcpy(buffer, packet->packet->data + readOffset_, left);
        return length;
    }
    std::unique_ptr<Packet> packet = received_.take();
    if (!packet) {
        received_.appendEndMark();  // later reads end too
        return 0;
    }
    const size_t size = packet->packet->dataLength;
    // A packet shorter than the request is an error and is dropped.
    if (size < wanted) return -1;
    std::memcpy(buffer, packet->packet->data, wanted);
    // The rest of the packet stays in current_ for the next recv().
    if (size > wanted) {
        readOffset_ = wanted;
        current_ = std::move(packet);
    }
    return length;
}

bool EnetPeerLink::awaitBytes(int timeoutMs) {
    // ended_ means the end mark was already taken, so readSome() will return 0 without waiting.
    if (current_ || ended_) return true;
    std::unique_ptr<Packet> packet;
    // A negative timeout counts as 0.
    if (!received_.takeFor(std::chrono::milliseconds(std::max(0, timeoutMs)), &packet)) return false;
    if (!packet) {
        received_.appendEndMark();  // later waits end too
        ended_ = true;
        return true;
    }
    current_ = std::move(packet);
    readOffset_ = 0;
    return true;
}

int EnetPeerLink::readSome(void* buffer, int length) {
    if (length <= 0) return 0;
    // Skips empty or used-up packets; awaitBytes(0) looks at the queue without waiting.
    while (!current_ || readOffset_ >= current_->packet->dataLength) {
        current_.reset();
        if (ended_) return 0;
        if (!awaitBytes(0)) return kNothingYet;
        if (ended_) return 0;
    }
    // Copies as much as fits and leaves the rest for later calls. For example, a 900-byte packet
    // read with length 512 gives 512 bytes, then 388.
    const size_t count = std::min(size_t(length), current_->packet->dataLength - readOffset_);
    std::memcpy(buffer, current_->packet->data + readOffset_, count);
    readOffset_ += count;
    return int(count);
}

bool EnetPeerLink::takePacket(std::vector<uint8_t>* out) {
    std::unique_ptr<Packet> packet = received_.take();
    if (!packet) {
        received_.appendEndMark();
        return false;
    }
    // The data is copied out; the Packet destroys the ENet packet when it goes out of scope.
    out->assign(packet->packet->data, packet->packet->data + packet->packet->dataLength);
    return true;
}

void EnetPeerLink::close() {
    // The exchange lets only the first caller go on.
    if (closed_.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        if (host_ && peer_ && peer_->state == ENET_PEER_STATE_CONNECTED) {
            // Clearing peer_ makes later sends return -1.
            enet_peer_disconnect_now(peer_, 0);  // the peer learns at once that the link ended
            peer_ = nullptr;
        }
    }
    // The end mark goes in before the thread is stopped, so a blocked reader wakes at once.
    received_.appendEndMark();
    stopService_ = true;
    // Writing the eventfd makes the service thread's poll() return, so it sees stopService_
    // without waiting out kServiceWaitMs.
    if (wake_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    // Once joined, serviceLoop has destroyed the host and closed the socket.
    if (serviceThread_.joinable()) serviceThread_.join();
}
