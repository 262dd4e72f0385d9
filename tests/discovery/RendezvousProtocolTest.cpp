// The rendezvous protocol without sockets: datagram layouts, the cipher against pycryptodome, the key
// exchange, and what a registered party does with each datagram it receives.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/RendezvousCrypto.h"
#include "discovery/RendezvousDatagram.h"
#include "discovery/RendezvousRandom.h"
#include "discovery/RendezvousReceiver.h"
#include "support/PythonOracle.h"

using namespace Rendezvous;

namespace {

// Builds an N-byte array counting up from first, wrapping through the uint8_t cast
// (filled<4>(0xFE) gives FE FF 00 01), so a field written at the wrong offset or length shows up
// as a mismatch.
template <size_t N>
std::array<uint8_t, N> filled(uint8_t first) {
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = uint8_t(first + i);
    return out;
}

// Address and port end up in network byte order, as the datagrams carry them: port 0x1234 is held
// as the bytes 12 34. The address must be dotted IPv4 text.
Endpoint endpoint(const char* address, uint16_t port) {
    Endpoint e;
    inet_pton(AF_INET, address, &e.address);
    e.port = htons(port);
    return e;
}

// The caller keeps from + count within the datagram.
std::vector<uint8_t> bytes(const Datagram& d, size_t from, size_t count) {
    return std::vector<uint8_t>(d.begin() + long(from), d.begin() + long(from + count));
}

template <size_t N>
std::vector<uint8_t> vec(const std::array<uint8_t, N>& a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

// Bytes expected at one offset of a built datagram.
struct Field {
    size_t offset;
    std::vector<uint8_t> value;
};

// One datagram builder with its expected type byte and fields; name also names the test instance.
struct LayoutCase {
    const char* name;
    std::function<Datagram()> build;
    uint8_t type;
    std::vector<Field> fields;  // every other byte must be zero
};
// Lets gtest print a failing case by its name.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

std::string layoutName(const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; }

// The shared values use distinct byte patterns, so swapping any two fields in a layout changes the
// compared bytes.
const Tag kTag = {0xA1, 0xB2, 0xC3, 0xD4};
const Key kKey = filled<32>(0x40);
const Id kId = filled<16>(0x10);
const Pin kPin = {9, 8, 7, 6};
const Value kValue = {0, 0, 0, 5};

}  // namespace

class DatagramLayout : public ::testing::TestWithParam<LayoutCase> {};

// Checks the type at byte 0 and each listed field, then requires every byte not covered by either
// to be zero, so a builder that writes anything outside its fields fails.
TEST_P(DatagramLayout, BytesWhereTheLayoutPutsThem) {
    const LayoutCase& c = GetParam();
    const Datagram d = c.build();
    std::vector<bool> covered(kSize, false);
    EXPECT_EQ(d[0], c.type);
    covered[0] = true;
    for (const Field& field : c.fields) {
        EXPECT_EQ(bytes(d, field.offset, field.value.size()), field.value) << "at " << field.offset;
        for (size_t i = 0; i < field.value.size(); ++i) covered[field.offset + i] = true;
    }
    for (size_t i = 0; i < kSize; ++i)
        if (!covered[i]) {
            EXPECT_EQ(d[i], 0) << "byte " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, DatagramLayout,
    ::testing::Values(
        LayoutCase{"KeyOffer", [] { return keyOffer(kKey); }, 1, {{5, vec(kKey)}}},
        LayoutCase{"KeyReply", [] { return keyReply(kTag, kKey); }, 2, {{1, vec(kTag)}, {5, vec(kKey)}}},
        LayoutCase{"Register",
                   [] { return registerRequest(kTag, kId, kPin, kValue, 0, endpoint("127.0.0.2", 0x1234)); },
                   3,
                   {{1, vec(kTag)}, {5, vec(kId)}, {21, vec(kPin)}, {25, vec(kValue)}, {29, {0}},
                    {30, {0x12, 0x34}}, {32, {127, 0, 0, 2}}}},
        LayoutCase{"RegisterWithModeByte",
                   [] { return registerRequest(kTag, kId, kPin, kValue, 2, Endpoint()); },
                   3,
                   {{1, vec(kTag)}, {5, vec(kId)}, {21, vec(kPin)}, {25, vec(kValue)}, {29, {2}}}},
        LayoutCase{"RegisterReply", [] { return registerReply(kValue, 1); }, 4, {{5, vec(kValue)}, {9, {1}}}},
        LayoutCase{"Ping", [] { return ping(kTag); }, 5, {{1, vec(kTag)}}},
        LayoutCase{"PeerRequest", [] { return peerRequest(kTag, kId, kPin); }, 6,
                   {{1, vec(kTag)}, {5, vec(kId)}, {21, vec(kPin)}}},
        LayoutCase{"PeerEndpoints",
                   [] { return peerEndpoints(kKey, endpoint("127.0.0.3", 40000), endpoint("10.1.2.3", 1)); },
                   7,
                   {{5, vec(kKey)}, {37, {0x9C, 0x40}}, {39, {127, 0, 0, 3}}, {43, {0, 1}}, {45, {10, 1, 2, 3}}}},
        LayoutCase{"PunchSerialZeroTerminated", [] { return punch(kTag, kId, kKey, "client"); }, 8,
                   {{1, vec(kTag)}, {5, vec(kId)}, {21, vec(kKey)}, {53, {'c', 'l', 'i', 'e', 'n', 't'}}}},
        LayoutCase{"PunchSerialCutAt37", [] { return punch(kTag, kId, kKey, std::string(40, 'S')); }, 8,
                   {{1, vec(kTag)}, {5, vec(kId)}, {21, vec(kKey)}, {53, std::vector<uint8_t>(37, 'S')}}},
        LayoutCase{"PunchReply", [] { return punchReply(kTag, kId, filled<37>(0x60), kKey); }, 9,
                   {{1, vec(kTag)}, {5, vec(kId)}, {21, vec(filled<37>(0x60))}, {58, vec(kKey)}}},
        LayoutCase{"PingReply", [] { return pingReply(); }, 10, {}},
        LayoutCase{"LinkConfirm", [] { return linkConfirm(kTag); }, 11, {{1, vec(kTag)}}},
        LayoutCase{"WrongPin", [] { return wrongPin(kId, kPin); }, 12, {{5, vec(kId)}, {21, vec(kPin)}}}),
    layoutName);

// Enciphers three datagrams (a key offer, a punch, and one of all 0xFF bytes) with Blowfish in CFB
// mode with 64-bit segments in a Python script, and compares its hex output with encipher, then
// checks decipher gives the plain bytes back.
TEST(RendezvousCipher, BlowfishCfb64MatchesPycryptodome) {
    std::vector<Datagram> plains = {keyOffer(kKey), punch(kTag, kId, kKey, "client"), Datagram{}};
    plains[2].fill(0xFF);
    std::ostringstream script;
    script << "from Cryptodome.Cipher import Blowfish\n"
           << "key = bytes.fromhex('" << PythonOracle::hex(kKey.data(), kKey.size()) << "')\n"
           << "iv = bytes.fromhex('e8419d2b6af3c057')\n";
    for (const Datagram& plain : plains)
        script << "print(Blowfish.new(key, Blowfish.MODE_CFB, iv=iv, segment_size=64).encrypt(bytes.fromhex('"
               << PythonOracle::hex(plain.data(), plain.size()) << "')).hex())\n";
    const std::vector<std::string> expected = PythonOracle::run(script.str());
    // The script prints one line per datagram; any other count means it could not run, so the test
    // is skipped rather than failed.
    if (expected.size() != plains.size()) GTEST_SKIP() << "python3-pycryptodome not available";
    for (size_t i = 0; i < plains.size(); ++i) {
        const Datagram enciphered = encipher(plains[i], kKey);
        EXPECT_EQ(PythonOracle::hex(enciphered.data(), enciphered.size()), expected[i]);
        EXPECT_EQ(decipher(enciphered, kKey), plains[i]);  // every datagram starts from the fixed IV
    }
}

// Each side derives the secret from its own pair and the other's public key; a zero result means
// success, and the secret must match on both sides and not be all zero.
TEST(RendezvousKeyExchange, BothSidesComputeTheSameBigEndianSecret) {
    RendezvousRandom random;
    ASSERT_EQ(random.seedResult(), 0);
    KeyPair client, service;
    ASSERT_EQ(client.generate(&random), 0);
    ASSERT_EQ(service.generate(&random), 0);
    EXPECT_NE(client.publicKey(), service.publicKey());
    Key fromClient{}, fromService{};
    ASSERT_EQ(client.sharedSecret(service.publicKey(), &random, &fromClient), 0);
    ASSERT_EQ(service.sharedSecret(client.publicKey(), &random, &fromService), 0);
    EXPECT_EQ(fromClient, fromService);
    EXPECT_NE(fromClient, Key{});
    // A new pair gives another secret.
    ASSERT_EQ(client.generate(&random), 0);
    Key again{};
    ASSERT_EQ(client.sharedSecret(service.publicKey(), &random, &again), 0);
    EXPECT_NE(again, fromClient);
}

// ---- the receive side of a registered client ----
namespace {

// Records every call the receiver makes; queue keeps a copy of each item, since the pointer it is
// handed dies with the call.
struct Captured : RendezvousReceiver::Sink {
    std::vector<RendezvousOutgoing> sent;
    int endMarks = 0;
    int wrongPins = 0;
    int pings = 0;
    void queue(std::unique_ptr<RendezvousOutgoing> item) override { sent.push_back(*item); }
    void queueEndMark() override { ++endMarks; }
    void wrongPin(const Id&, const Pin&) override { ++wrongPins; }
    void pingReplied() override { ++pings; }
};

// Own and peer values differ in every byte, so a reply enciphered with, or carrying, the wrong key
// or id is caught.
const Key kOwnKey = filled<32>(0x01);
const Key kPeerKey = filled<32>(0x81);
const Id kOwnId = filled<16>(0x20);
const Id kPeerId = filled<16>(0x30);
const Pin kPeerPin = {1, 2, 3, 4};

// Source addresses built the same way the receiver compares them.
sockaddr_storage at(const char* address, uint16_t port) { return socketAddressOf(endpoint(address, port)); }
const sockaddr_storage kService = at("127.0.0.1", 4430);
const sockaddr_storage kPeer = at("127.0.0.3", 5000);

// One received datagram: plain bytes (enciphered here with the client's key) and its source.
struct Arrival {
    Datagram plain;
    sockaddr_storage source;
    // The received byte count; left at the full size except to test a short datagram.
    size_t length = kSize;
};

// The receiver tells the service from the peer only by these two source addresses.
Arrival fromPeer(const Datagram& d) { return {d, kPeer}; }
Arrival fromService(const Datagram& d) { return {d, kService}; }

// A punch as the peer sends it, with its key and serial; passing kOwnId instead of the expected
// peer id tests that punches from an unrequested id are ignored.
Datagram peerPunch(const Id& id = kPeerId) { return punch(kTag, id, kPeerKey, "SERVER-1"); }
Datagram peerReply(const Id& id = kPeerId) { return punchReply(kTag, id, filled<37>('a'), kPeerKey); }

// What should come of one sequence of arrivals: the type bytes queued, the two flags, and the
// sink's counters.
struct ReceiveCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<uint8_t> sentTypes;  // types queued, in order
    bool linkReceived;
    bool handOver;
    int endMarks;
    int wrongPins;
    int pings;
};
void PrintTo(const ReceiveCase& c, std::ostream* out) { *out << c.name; }

std::string receiveName(const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; }

}  // namespace

class ClientReceive : public ::testing::TestWithParam<ReceiveCase> {};

// Sets the receiver up as a client looking for kPeerId with kPeerPin. Every arrival is enciphered
// with the client's own key before handling, then the queued types, flags and counters are
// compared.
TEST_P(ClientReceive, ActsOnlyOnWhatCounts) {
    const ReceiveCase& c = GetParam();
    RendezvousReceiver::Setup setup;
    setup.ownId = kOwnId;
    setup.ownKey = kOwnKey;
    setup.tag = kTag;
    setup.serial = "client";
    setup.serviceAddress = kService;
    setup.requestedPeerId = kPeerId;
    setup.requestedPeerPin = kPeerPin;
    RendezvousFlags flags;
    Captured sink;
    RendezvousReceiver receiver(setup, &flags, &sink);
    for (const Arrival& arrival : c.arrivals) {
        const Datagram wire = encipher(arrival.plain, kOwnKey);
        receiver.handle(wire.data(), arrival.length, arrival.source);
    }
    std::vector<uint8_t> types;
    for (const RendezvousOutgoing& item : sink.sent) types.push_back(item.plain[0]);
    EXPECT_EQ(types, c.sentTypes);
    EXPECT_EQ(flags.linkReceived.load(), c.linkReceived);
    EXPECT_EQ(flags.handOver.load(), c.handOver);
    EXPECT_EQ(sink.endMarks, c.endMarks);
    EXPECT_EQ(sink.wrongPins, c.wrongPins);
    EXPECT_EQ(sink.pings, c.pings);
}

INSTANTIATE_TEST_SUITE_P(
    ServiceDatagrams, ClientReceive,
    ::testing::Values(
        ReceiveCase{"PeerEndpointsPunchBoth", {fromService(peerEndpoints(kPeerKey, endpoint("10.0.0.1", 1), endpoint("127.0.0.3", 5000)))},
                    {PUNCH, PUNCH}, false, false, 0, 0, 0},
        ReceiveCase{"SecondPeerEndpointsPunchesAgain",
                    {fromService(peerEndpoints(kPeerKey, Endpoint(), Endpoint())),
                     fromService(peerEndpoints(kPeerKey, Endpoint(), Endpoint()))},
                    {PUNCH, PUNCH, PUNCH, PUNCH}, false, false, 0, 0, 0},
        ReceiveCase{"PeerEndpointsFromElsewhereIgnored", {fromPeer(peerEndpoints(kPeerKey, Endpoint(), Endpoint()))},
                    {}, false, false, 0, 0, 0},
        ReceiveCase{"PunchAnsweredOnce", {fromPeer(peerPunch()), fromPeer(peerPunch())}, {PUNCH_REPLY}, false, false,
                    0, 0, 0},
        ReceiveCase{"PunchFromAnotherIdIgnored", {fromPeer(peerPunch(kOwnId))}, {}, false, false, 0, 0, 0},
        ReceiveCase{"ReplyFirstConfirmsAndOpens", {fromPeer(peerReply())}, {LINK_CONFIRM}, true, false, 0, 0, 0},
        ReceiveCase{"ReplyFromAnotherIdIgnored", {fromPeer(peerReply(kOwnId))}, {}, false, false, 0, 0, 0},
        ReceiveCase{"BothPunchedClientWaits", {fromPeer(peerPunch()), fromPeer(peerReply())}, {PUNCH_REPLY}, true,
                    true, 1, 0, 0},
        ReceiveCase{"ConfirmAfterOurReplyWaits", {fromPeer(peerPunch()), fromPeer(linkConfirm(kTag))}, {PUNCH_REPLY},
                    true, true, 1, 0, 0},
        ReceiveCase{"ConfirmWithoutAnsweredPunchIgnored", {fromPeer(linkConfirm(kTag))}, {}, false, false, 0, 0, 0},
        ReceiveCase{"ConfirmFromAnotherSourceIgnored",
                    {fromPeer(peerPunch()), {linkConfirm(kTag), at("127.0.0.2", 5000)}}, {PUNCH_REPLY}, false,
                    false, 0, 0, 0},
        ReceiveCase{"WrongPinForTheAttemptReported", {fromService(wrongPin(kPeerId, kPeerPin))}, {}, false, false, 0,
                    1, 0},
        ReceiveCase{"WrongPinNamingAnotherIdIgnored", {fromService(wrongPin(kOwnId, kPeerPin))}, {}, false, false, 0,
                    0, 0},
        ReceiveCase{"WrongPinWithAnotherPinIgnored", {fromService(wrongPin(kPeerId, {4, 3, 2, 1}))}, {}, false, false,
                    0, 0, 0},
        ReceiveCase{"WrongPinFromElsewhereIgnored", {fromPeer(wrongPin(kPeerId, kPeerPin))}, {}, false, false, 0, 0,
                    0},
        ReceiveCase{"PingReplyFromService", {fromService(pingReply())}, {}, false, false, 0, 0, 1},
        ReceiveCase{"PingReplyFromElsewhereIgnored", {fromPeer(pingReply())}, {}, false, false, 0, 0, 0},
        ReceiveCase{"ShortDatagramDropped", {{peerPunch(), kPeer, 89}}, {}, false, false, 0, 0, 0},
        ReceiveCase{"UnknownTypeIgnored", {fromService([] { Datagram d{}; d[0] = 13; return d; }())}, {}, false,
                    false, 0, 0, 0}),
    receiveName);

// The reply to a punch is enciphered with the peer's key and sent to the punch's source. It
// carries our tag, id and key and echoes the peer's serial, and the receiver keeps the peer's key
// and id from the punch.
TEST(ClientReceive, PunchReplyCarriesWhatThePeerSent) {
    RendezvousReceiver::Setup setup;
    setup.ownId = kOwnId;
    setup.ownKey = kOwnKey;
    setup.tag = kTag;
    setup.serviceAddress = kService;
    RendezvousFlags flags;
    Captured sink;
    RendezvousReceiver receiver(setup, &flags, &sink);
    const Datagram wire = encipher(peerPunch(), kOwnKey);
    receiver.handle(wire.data(), kSize, kPeer);
    ASSERT_EQ(sink.sent.size(), 1u);
    const RendezvousOutgoing& reply = sink.sent[0];
    EXPECT_EQ(reply.key, kPeerKey);  // enciphered for the peer
    EXPECT_TRUE(sameAddress(reply.destination, kPeer));
    EXPECT_EQ(tagOf(reply.plain), kTag);
    EXPECT_EQ((bytesAt<16>(reply.plain, At::id)), kOwnId);
    EXPECT_EQ(textAt(reply.plain, At::replySerial, 37), "SERVER-1");
    EXPECT_EQ((bytesAt<32>(reply.plain, At::replyKey)), kOwnKey);
    EXPECT_EQ(receiver.peer().key, kPeerKey);
    EXPECT_EQ(receiver.peer().id, kPeerId);
}
