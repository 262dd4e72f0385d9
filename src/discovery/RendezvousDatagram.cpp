/*
 * Builds and reads the plain 90-byte protocol datagrams. Each builder starts from a zeroed array
 * with the type in byte 0, often the 4-byte tag in bytes 1-4, and then copies fixed-width fields
 * at the At offsets. Endpoints are stored port first, then address, both copied as they sit in a
 * socket address, so endpointAt exactly reverses putEndpoint.
 */
#include "discovery/RendezvousDatagram.h"

#include <cstring>

namespace Rendezvous {
namespace {

// The width comes from the array type: a Key at At::key (5) fills bytes 5-36.
template <size_t N>
void put(Datagram& d, size_t offset, const std::array<uint8_t, N>& bytes) {
    std::memcpy(d.data() + offset, bytes.data(), N);
}

// For example, At::firstEndpoint (37) puts the port in bytes 37-38 and the address in 39-42;
// At::secondEndpoint (43) covers bytes 43-48.
void putEndpoint(Datagram& d, size_t portOffset, const Endpoint& endpoint) {
    std::memcpy(d.data() + portOffset, &endpoint.port, 2);
    std::memcpy(d.data() + portOffset + 2, &endpoint.address, 4);
}

Datagram withType(Type type) {
    // Value-initialised, so every byte a builder does not set is zero.
    Datagram d{};
    d[0] = type;
    return d;
}

Datagram withTag(Type type, const Tag& tag) {
    Datagram d = withType(type);
    put(d, At::tag, tag);
    return d;
}

}  // namespace

Endpoint endpointOf(const sockaddr_storage& address) {
    Endpoint endpoint;
    // Any family other than IPv4 gives the zero endpoint.
    if (address.ss_family != AF_INET) return endpoint;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    endpoint.address = in->sin_addr.s_addr;
    endpoint.port = in->sin_port;
    return endpoint;
}

sockaddr_storage socketAddressOf(const Endpoint& endpoint) {
    sockaddr_storage address{};
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = endpoint.address;
    in->sin_port = endpoint.port;
    return address;
}

// IPv4 compares address and port through endpointOf. IPv6 compares port and the 16-byte address
// but not flow info or scope. Every other family gives false, even for equal values.
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) return endpointOf(a) == endpointOf(b);
    if (a.ss_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(&a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(&b);
        return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    return false;
}

Datagram keyOffer(const Key& publicKey) {
    Datagram d = withType(KEY_OFFER);
    put(d, At::key, publicKey);
    return d;
}

Datagram keyReply(const Tag& tag, const Key& publicKey) {
    Datagram d = withTag(KEY_REPLY, tag);
    put(d, At::key, publicKey);
    return d;
}

// Layout: tag 1-4, id 5-20, PIN 21-24, value 25-28, mode 29, port 30-31, address 32-35.
Datagram registerRequest(const Tag& tag, const Id& ownId, const Pin& ownPin, const Value& registrationValue,
                         uint8_t mode, const Endpoint& socketEndpoint) {
    Datagram d = withTag(REGISTER, tag);
    put(d, At::id, ownId);
    put(d, At::pin, ownPin);
    put(d, At::regValue, registrationValue);
    d[At::mode] = mode;
    putEndpoint(d, At::regPort, socketEndpoint);
    return d;
}

// Value in bytes 5-8 and status in byte 9; there is no tag.
Datagram registerReply(const Value& registrationValue, uint8_t status) {
    Datagram d = withType(REGISTER_REPLY);
    put(d, At::replyValue, registrationValue);
    d[At::replyStatus] = status;
    return d;
}

Datagram ping(const Tag& tag) { return withTag(PING, tag); }
Datagram pingReply() { return withType(PING_REPLY); }

Datagram peerRequest(const Tag& tag, const Id& peerId, const Pin& peerPin) {
    Datagram d = withTag(PEER_REQUEST, tag);
    put(d, At::id, peerId);
    put(d, At::pin, peerPin);
    return d;
}

// Peer key in bytes 5-36, then two endpoints at 37 and 43, so the datagram ends at byte 48.
Datagram peerEndpoints(const Key& peerKey, const Endpoint& first, const Endpoint& second) {
    Datagram d = withType(PEER_ENDPOINTS);
    put(d, At::key, peerKey);
    putEndpoint(d, At::firstEndpoint, first);
    putEndpoint(d, At::secondEndpoint, second);
    return d;
}

// Key in bytes 21-52, serial from byte 53. Its 37 bytes reach byte 89, the last one. A shorter
// text leaves zeros behind it; a 37-byte text has no terminator.
Datagram punch(const Tag& tag, const Id& ownId, const Key& ownKey, const std::string& serial) {
    Datagram d = withTag(PUNCH, tag);
    put(d, At::id, ownId);
    put(d, At::punchKey, ownKey);
    std::memcpy(d.data() + At::punchSerial, serial.data(), std::min<size_t>(serial.size(), 37));
    return d;
}

// The peer's serial field is echoed whole in bytes 21-57, and the key takes bytes 58-89.
Datagram punchReply(const Tag& tag, const Id& ownId, const SerialField& answeredSerial, const Key& ownKey) {
    Datagram d = withTag(PUNCH_REPLY, tag);
    put(d, At::id, ownId);
    put(d, At::replySerial, answeredSerial);
    put(d, At::replyKey, ownKey);
    return d;
}

Datagram linkConfirm(const Tag& tag) { return withTag(LINK_CONFIRM, tag); }

Datagram wrongPin(const Id& peerId, const Pin& peerPin) {
    Datagram d = withType(WRONG_PIN);
    put(d, At::id, peerId);
    put(d, At::pin, peerPin);
    return d;
}

// The byte is cast unchecked; unknown values reach the receiver's default case.
Type typeOf(const Datagram& d) { return static_cast<Type>(d[0]); }
Tag tagOf(const Datagram& d) { return bytesAt<4>(d, At::tag); }

Endpoint endpointAt(const Datagram& d, size_t portOffset) {
    Endpoint endpoint;
    std::memcpy(&endpoint.port, d.data() + portOffset, 2);
    std::memcpy(&endpoint.address, d.data() + portOffset + 2, 4);
    return endpoint;
}

// strnlen stops at `width`, so a field with no zero byte yields exactly `width` characters.
std::string textAt(const Datagram& d, size_t offset, size_t width) {
    const char* begin = reinterpret_cast<const char*>(d.data() + offset);
    return std::string(begin, strnlen(begin, width));
}

}  // namespace Rendezvous
