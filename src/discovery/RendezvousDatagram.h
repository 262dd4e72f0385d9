// RendezvousDatagram: the 90-byte datagrams of the rendezvous protocol, built and read without I/O.
//
// Every datagram is exactly 90 bytes; byte 0 is the type. Ports and IPv4 addresses are in network byte
// order as in a socket address; unlisted bytes are zero. Types 1 and 2 travel plain, every other type
// enciphered (RendezvousCipher). Builders return the plain bytes; readers take plain bytes whose size the
// caller has checked (kSize). Both sides are here: the client's and the service's (for the test service).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>

namespace Rendezvous {

constexpr size_t kSize = 90;
using Datagram = std::array<uint8_t, kSize>;
using Key = std::array<uint8_t, 32>;
using Id = std::array<uint8_t, 16>;
using Pin = std::array<uint8_t, 4>;
using Tag = std::array<uint8_t, 4>;
using Value = std::array<uint8_t, 4>;
using SerialField = std::array<uint8_t, 37>;

enum Type : uint8_t {
    KEY_OFFER = 1,
    KEY_REPLY = 2,
    REGISTER = 3,
    REGISTER_REPLY = 4,
    PING = 5,
    PEER_REQUEST = 6,
    PEER_ENDPOINTS = 7,
    PUNCH = 8,
    PUNCH_REPLY = 9,
    PING_REPLY = 10,
    LINK_CONFIRM = 11,
    WRONG_PIN = 12,
};

// An IPv4 endpoint with both numbers in network byte order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
};

// The IPv4 endpoint of a socket address; zero for any other family.
Endpoint endpointOf(const sockaddr_storage& address);
// A socket address (IPv4) for the endpoint.
sockaddr_storage socketAddressOf(const Endpoint& endpoint);
// True when both are IPv4 with equal address and port (other families: same family, address and port).
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b);

// ---- builders (plain bytes) ----
Datagram keyOffer(const Key& publicKey);
Datagram keyReply(const Tag& tag, const Key& publicKey);
Datagram registerRequest(const Tag& tag, const Id& ownId, const Pin& ownPin, const Value& registrationValue,
                         uint8_t mode, const Endpoint& socketEndpoint);
Datagram registerReply(const Value& registrationValue, uint8_t status);
Datagram ping(const Tag& tag);
Datagram pingReply();
Datagram peerRequest(const Tag& tag, const Id& peerId, const Pin& peerPin);
Datagram peerEndpoints(const Key& peerKey, const Endpoint& first, const Endpoint& second);
// `serial` is cut to 37 bytes; shorter texts are zero-terminated.
Datagram punch(const Tag& tag, const Id& ownId, const Key& ownKey, const std::string& serial);
Datagram punchReply(const Tag& tag, const Id& ownId, const SerialField& answeredSerial, const Key& ownKey);
Datagram linkConfirm(const Tag& tag);
Datagram wrongPin(const Id& peerId, const Pin& peerPin);

// ---- readers (offsets as in the layout table) ----
Type typeOf(const Datagram& d);
Tag tagOf(const Datagram& d);                          // bytes 1-4
template <size_t N>
std::array<uint8_t, N> bytesAt(const Datagram& d, size_t offset) {
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N && offset + i < kSize; ++i) out[i] = d[offset + i];
    return out;
}
// The endpoint whose port starts at `portOffset` (port 2 bytes, then address 4 bytes).
Endpoint endpointAt(const Datagram& d, size_t portOffset);
// A zero-terminated text field (at most `width` bytes) as a string.
std::string textAt(const Datagram& d, size_t offset, size_t width);

// Field offsets used by both sides.
namespace At {
constexpr size_t tag = 1, key = 5, id = 5, pin = 21, regValue = 25, mode = 29, regPort = 30, regAddress = 32;
constexpr size_t replyValue = 5, replyStatus = 9;
constexpr size_t firstEndpoint = 37, secondEndpoint = 43;
constexpr size_t punchKey = 21, punchSerial = 53, replySerial = 21, replyKey = 58;
}  // namespace At

}  // namespace Rendezvous
