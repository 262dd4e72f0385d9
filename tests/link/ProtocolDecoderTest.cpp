// Decoding of server messages into bus records, the configuration-descriptor rewrite and the isochronous
// expansion, fed with bytes directly.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/DeviceEvent.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "link/IsoTransferExpansion.h"
#include "link/Message.h"
#include "link/MessageFields.h"
#include "link/ServerMessageDecoder.h"
#include "link/UasDescriptorRewrite.h"

namespace {
// Fills all dataLen bytes with `fill`, so every case starts from known contents; putBytes below
// writes no NUL and relies on a zero fill to end its texts.
MessagePtr makeMessage(uint8_t type, uint32_t dataLen, unsigned char fill = 0) {
    MessagePtr message(Message::allocate(type, dataLen));
    std::memset(Message::data(message.get()), fill, dataLen);
    return message;
}

// Copies the text without its NUL to `offset` in the data; any terminator comes from the bytes
// already there.
void putBytes(MSG_HEADER* message, uint32_t offset, const char* text) {
    std::memcpy(Message::data(message) + offset, text, std::strlen(text));
}

// The connection identity the decoder copies into each event; the uuid bytes run 1 to 16, so an
// event's first and last connectionUUID bytes must read 1 and 16.
PeerIdentity peer() {
    PeerIdentity identity;
    identity.connectionId = 12;
    identity.serverSerial = "SER-12";
    identity.serverName = "Lab Hub";
    identity.serverInterfaceName = "en0";
    for (int i = 0; i < 16; ++i) identity.uuid[i] = uint8_t(i + 1);
    return identity;
}

// A full device record (499 bytes) cut to `length`.
MessagePtr deviceRecord(uint32_t length) {
    // The record is filled at its full 499 bytes and only cut afterwards, so bytes past `length`
    // still hold values that the decoder has to ignore by the length alone.
    MessagePtr m = makeMessage(MSG_DEVICE_INFO, 499);
    unsigned char* d = Message::data(m.get());
    MessageFields::writeU16(d, 0x1234);
    MessageFields::writeU16(d + 2, 0xABCD);
    putBytes(m.get(), 4, "Acme");
    putBytes(m.get(), 68, "Widget");
    MessageFields::writeU32(d + 132, 0x01020304);
    // Only the low two bits count as the state: 0xFD & 3 = 1, and the all-'x' record below expects
    // 'x' & 3 in the same way.
    d[136] = 0xFD;  // state = 1
    for (int i = 0; i < 16; ++i) d[137 + i] = uint8_t(0x50 + i);
    // Bytes 153 to 156 hold 10 to 13, so the event's fourth boundConnectionIp byte must be 13.
    for (int i = 0; i < 4; ++i) d[153 + i] = uint8_t(10 + i);
    putBytes(m.get(), 157, "Nick");
    // Bytes 221 to 225 hold 1 to 5, read in order as the configuration count, the interface count,
    // then class, subclass and protocol; byte 226 starts the client id, so 226 is the shortest
    // length accepted.
    for (int i = 0; i < 5; ++i) d[221 + i] = uint8_t(i + 1);
    putBytes(m.get(), 226, "Jane (jane)");
    for (int i = 0; i < 16; ++i) d[290 + i] = uint8_t(0x90 + i);
    putBytes(m.get(), 306, "SN-42");
    putBytes(m.get(), 434, "janes-mac");
    d[498] = 2;
    // dataLen is set last: it alone decides which trailing fields exist.
    m->dataLen = length;
    return m;
}
}  // namespace

// At 499 bytes every optional field is present, so one decode checks each offset the builder
// wrote.
TEST(ProtocolDecoder, DeviceRecordFillsEveryFieldOfTheEvent) {
    MessagePtr m = deviceRecord(499);
    DeviceEvent e;
    ASSERT_TRUE(ServerMessageDecoder::decodeDeviceInfo(m.get(), peer(), &e));
    EXPECT_EQ(e.idVendor, 0x1234);
    EXPECT_EQ(e.idProduct, 0xABCD);
    EXPECT_EQ(e.vendor, "Acme");
    EXPECT_EQ(e.product, "Widget");
    EXPECT_EQ(e.address, 0x01020304u);
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(e.boundConnectionUUID[0], 0x50);
    EXPECT_EQ(e.boundConnectionUUID[15], 0x5F);
    EXPECT_EQ(e.boundConnectionIp[3], 13);
    EXPECT_EQ(e.nickname, "Nick");
    EXPECT_EQ(e.numConfigurations, 1);
    EXPECT_EQ(e.numInterfacesInFirstConfiguration, 2);
    EXPECT_EQ(e.firstInterfaceClass, 3);
    EXPECT_EQ(e.firstInterfaceSubClass, 4);
    EXPECT_EQ(e.firstInterfaceProtocol, 5);
    EXPECT_EQ(e.clientId, "Jane (jane)");
    EXPECT_EQ(e.boundConnectionIp6[15], 0x9F);
    EXPECT_EQ(e.deviceSerial, "SN-42");
    EXPECT_EQ(e.boundClientHostname, "janes-mac");
    EXPECT_TRUE(e.hideClientInfo);
    EXPECT_EQ(e.connectionId, 12);
    EXPECT_EQ(e.serverSerial, "SER-12");
    EXPECT_EQ(e.serverName, "Lab Hub");
    EXPECT_EQ(e.serverInterfaceName, "en0");
    EXPECT_EQ(e.connectionUUID[0], 1);
    EXPECT_EQ(e.connectionUUID[15], 16);
}

TEST(ProtocolDecoder, DeviceRecordOptionalFieldsFollowTheLength) {
    struct Case {
        uint32_t length;
        bool clientId, ip6, serial, hostname, hide;
    };
    // A field counts only once its last byte lies inside the data: the client id spans 226 to 289,
    // so 289 lacks it and 290 has it; likewise 306 brings the 16 IPv6 bytes, 434 the serial, 498
    // the hostname and 499 the hide flag.
    for (const Case& c : std::initializer_list<Case>{{226, false, false, false, false, false},
                                                     {289, false, false, false, false, false},
                                                     {290, true, false, false, false, false},
                                                     {305, true, false, false, false, false},
                                                     {306, true, true, false, false, false},
                                                     {433, true, true, false, false, false},
                                                     {434, true, true, true, false, false},
                                                     {497, true, true, true, false, false},
                                                     {498, true, true, true, true, false},
                                                     {499, true, true, true, true, true}}) {
        SCOPED_TRACE(c.length);
        MessagePtr m = deviceRecord(c.length);
        DeviceEvent e;
        ASSERT_TRUE(ServerMessageDecoder::decodeDeviceInfo(m.get(), peer(), &e));
        EXPECT_EQ(!e.clientId.empty(), c.clientId);
        EXPECT_EQ(e.boundConnectionIp6[0] != 0, c.ip6);
        EXPECT_EQ(!e.deviceSerial.empty(), c.serial);
        EXPECT_EQ(!e.boundClientHostname.empty(), c.hostname);
        EXPECT_EQ(e.hideClientInfo, c.hide);
    }
}

TEST(ProtocolDecoder, DeviceRecordShorterThanItsFixedPartIsRefused) {
    // 225 is one byte short of the 226-byte fixed part; 136 ends right before the state byte.
    for (uint32_t length : {0u, 1u, 136u, 225u}) {
        MessagePtr m = deviceRecord(length);
        DeviceEvent e;
        // A refused record must leave the event alone; the preset vendor shows any write.
        e.vendor = "untouched";
        EXPECT_FALSE(ServerMessageDecoder::decodeDeviceInfo(m.get(), peer(), &e)) << length;
        EXPECT_EQ(e.vendor, "untouched");
    }
}

TEST(ProtocolDecoder, DeviceRecordTextsWithoutNulStopAtTheirField) {
    // 'x' everywhere and no NUL: each 64-byte text field is read to its end and no further, and at
    // 226 bytes the client id is absent.
    MessagePtr m = makeMessage(MSG_DEVICE_INFO, 226, 'x');
    DeviceEvent e;
    ASSERT_TRUE(ServerMessageDecoder::decodeDeviceInfo(m.get(), peer(), &e));
    EXPECT_EQ(e.vendor, wxString('x', 64));
    EXPECT_EQ(e.product, wxString('x', 64));
    EXPECT_EQ(e.nickname, wxString('x', 64));
    EXPECT_EQ(e.state, 'x' & 3);
    EXPECT_TRUE(e.clientId.empty());
}

TEST(ProtocolDecoder, BindResultsMapToTheClientsCodes) {
    // Pairs are server value and client code; every server value other than 1, -1, -7 and -8,
    // including 0, positives and INT32_MIN, falls to code 4.
    const std::pair<int32_t, int32_t> table[] = {{1, 0}, {-1, 1}, {-4, 4}, {-5, 4}, {0, 4}, {5, 4},
                                                 {-7, 6}, {-8, 7}, {2, 4}, {INT32_MIN, 4}};
    for (auto [server, client] : table) EXPECT_EQ(ServerMessageDecoder::mapBindResult(server), client) << server;
}

TEST(ProtocolDecoder, ServerConfigurationFieldsFollowTheLength) {
    // 192 data bytes: name at 0, serial at 128, two flag bytes at 169 and 170, a 16-byte id at
    // 171, four pin bytes at 187 and one byte at 191.
    MessagePtr m = makeMessage(MSG_SERVER_CONFIG_CHANGE, 192);
    unsigned char* d = Message::data(m.get());
    putBytes(m.get(), 0, "New Name");
    putBytes(m.get(), 128, "SER-9");
    d[169] = 1, d[170] = 2;
    for (int i = 0; i < 16; ++i) d[171 + i] = uint8_t(0x30 + i);
    for (int i = 0; i < 4; ++i) d[187 + i] = uint8_t(0x70 + i);
    d[191] = 5;
    struct Case {
        uint32_t length;
        bool accepted, rendezvous, pin;
    };
    // 169 is the shortest length accepted; the flags and id arrive together only at 187, when the
    // id's last byte fits; the pin and byte 191 arrive together only at 192, so 191 shows no pin
    // although its four bytes would fit.
    for (const Case& c : std::initializer_list<Case>{
             {168, false, false, false}, {169, true, false, false}, {186, true, false, false},
             {187, true, true, false}, {190, true, true, false}, {191, true, true, false}, {192, true, true, true}}) {
        SCOPED_TRACE(c.length);
        // The same message is reused at growing lengths; bytes beyond dataLen stay set, so only
        // the length can hide them.
        m->dataLen = c.length;
        ServerConfigChangedEvent e;
        ASSERT_EQ(ServerMessageDecoder::decodeServerConfig(m.get(), 3, &e), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(e.connectionId, 3);
        EXPECT_EQ(e.serverName, "New Name");
        EXPECT_EQ(e.serverSerial, "SER-9");
        EXPECT_EQ(e.nexlumeAvailable, c.rendezvous);
        EXPECT_EQ(e.nexlumeEnabled, c.rendezvous);
        // With the id absent, its bytes in the event stay zero.
        EXPECT_EQ(e.nexlumeId[15], c.rendezvous ? 0x3F : 0);
        EXPECT_EQ(e.nexlumePin[0], c.pin ? 0x70 : 0);
        EXPECT_EQ(e.nexlumeAuthorized, c.pin ? 5 : 0);
    }
}

TEST(ProtocolDecoder, TextsAreReadUpToTheirNulOrTheEndOfTheData) {
    struct Case {
        uint32_t length;
        const char* bytes;
        bool accepted;
        const char* text;
    };
    // Length 0 is refused and leaves the text untouched; one zero byte gives an empty text; "abc"
    // without NUL stops at the data's end; "ab\0cd" stops at the NUL.
    for (const Case& c : std::initializer_list<Case>{
             {0, "", false, ""}, {1, "", true, ""}, {3, "abc", true, "abc"}, {5, "ab\0cd", true, "ab"}}) {
        MessagePtr m = makeMessage(MSG_LIST_IGNORED_DEVICES_ACK, c.length);
        std::memcpy(Message::data(m.get()), c.bytes, c.length);
        wxString text = "untouched";
        EXPECT_EQ(ServerMessageDecoder::readText(m.get(), &text), c.accepted) << c.length;
        EXPECT_EQ(text, c.accepted ? wxString(c.text) : wxString("untouched"));
    }
    MessagePtr utf8 = makeMessage(MSG_SERVER_MESSAGE, 7);
    // Seven bytes of multibyte UTF-8 must come out equal to wxString::FromUTF8 of the same bytes,
    // not one character per byte.
    putBytes(utf8.get(), 0, "Gr\xC3\xBC\xC3\x9F");
    wxString text;
    ASSERT_TRUE(ServerMessageDecoder::readText(utf8.get(), &text));
    EXPECT_EQ(text, wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F"));
}

TEST(ProtocolDecoder, ClientMessageTextStartsAfterTheTwoIds) {
    wxString text;
    // The first 32 data bytes are the two ids, so 32 bytes leave no room for text and are refused.
    MessagePtr tooShort = makeMessage(MSG_CLIENT_MESSAGE, 32, 'i');
    EXPECT_FALSE(ServerMessageDecoder::readClientMessageText(tooShort.get(), &text));
    MessagePtr empty = makeMessage(MSG_CLIENT_MESSAGE, 33, 'i');
    Message::data(empty.get())[32] = 0;
    ASSERT_TRUE(ServerMessageDecoder::readClientMessageText(empty.get(), &text));
    EXPECT_TRUE(text.empty());
    // 37 bytes end right after "hello" with no NUL; the text stops at the data's end.
    MessagePtr unterminated = makeMessage(MSG_CLIENT_MESSAGE, 37, 'i');
    putBytes(unterminated.get(), 32, "hello");
    ASSERT_TRUE(ServerMessageDecoder::readClientMessageText(unterminated.get(), &text));
    EXPECT_EQ(text, "hello");
}

TEST(ProtocolDecoder, ResultsAndTimeInUseNeedTheirBytes) {
    int32_t result = 0;
    int64_t time = 0;
    // Bytes FE followed by seven FF read little-endian give -2 as eight bytes and, from the same
    // start, -2 as four.
    MessagePtr m = makeMessage(MSG_GET_TIME_IN_USE_ACK, 8, 0xFF);
    Message::data(m.get())[0] = 0xFE;
    ASSERT_TRUE(ServerMessageDecoder::readTimeInUse(m.get(), &time));
    EXPECT_EQ(time, -2);
    ASSERT_TRUE(ServerMessageDecoder::readResult(m.get(), &result));
    EXPECT_EQ(result, -2);
    // Seven bytes are one short of the 64-bit time; three are one short of the 32-bit result.
    m->dataLen = 7;
    EXPECT_FALSE(ServerMessageDecoder::readTimeInUse(m.get(), &time));
    m->dataLen = 3;
    EXPECT_FALSE(ServerMessageDecoder::readResult(m.get(), &result));
}

TEST(ProtocolDecoder, ServerNoticeNamesHostAndPort) {
    EXPECT_EQ(ServerMessageDecoder::serverNoticeText("Device in use", "10.0.0.1", 7575), "Device in use (10.0.0.1:7575)");
    // The "%s" passes through as text: the notice is appended literally, never used as a format.
    EXPECT_EQ(ServerMessageDecoder::serverNoticeText("100% %s", "h", 1), "100% %s (h:1)");
}

// ---- isochronous expansion --------------------------------------------------------------------------------

namespace {
// `slot` is the room a packet gets in the expanded layout, `actual` the bytes it carries.
struct Packet {
    uint32_t slot, actual;
};

// A compact answer: head (packedLength, 8 marker bytes), descriptors, packets packed with bytes 'A'+k.
MessagePtr compactIso(const std::vector<Packet>& packets) {
    // For {8,3},{8,5},{8,2}: packed = 10, and dataLen = 12 + 36 + 10 = 58.
    uint32_t packed = 0;
    for (const Packet& p : packets) packed += p.actual;
    const uint32_t dataLen = 12 + 12 * uint32_t(packets.size()) + packed;
    MessagePtr m = Message::allocate(MSG_ISO_TRANSFER_V2_ACK, dataLen);
    unsigned char* d = Message::data(m);
    MessageFields::writeU32(d, packed);
    // Eight 0xEE bytes follow the packed length; the expansion must keep them.
    std::memset(d + 4, 0xEE, 8);
    uint32_t at = 12 + 12 * uint32_t(packets.size());
    for (size_t k = 0; k < packets.size(); ++k) {
        MessageFields::writeU32(d + 12 + 12 * k, packets[k].slot);
        MessageFields::writeU32(d + 12 + 12 * k + 4, packets[k].actual);
        // The third word of each descriptor is 0x99, checked after expansion to show descriptors
        // are left in place.
        MessageFields::writeU32(d + 12 + 12 * k + 8, 0x99);
        // Packets follow the descriptors back to back, packet k made of byte 'A' + k, so where
        // each one lands can be told by its letter.
        std::memset(d + at, 'A' + int(k), packets[k].actual);
        at += packets[k].actual;
    }
    return m;
}
}  // namespace

// Three slots of 8 grow the data from 58 to 12 + 36 + 24 = 72 bytes; the packets land at 48, 56
// and 64, and the head still reads 10.
TEST(ProtocolIsoExpansion, PacketsMoveToTheStartOfTheirSlots) {
    wxString reason;
    MessagePtr m = compactIso({{8, 3}, {8, 5}, {8, 2}});
    ASSERT_TRUE(IsoTransferExpansion::expand(m, &reason)) << reason;
    EXPECT_EQ(m->type, MSG_ISO_TRANSFER_ACK);
    ASSERT_EQ(uint32_t(m->dataLen), 72u);
    const unsigned char* d = Message::data(m);
    EXPECT_EQ(MessageFields::readU32(d), 10u);
    EXPECT_EQ(d[4], 0xEE);
    EXPECT_EQ(MessageFields::readU32(d + 12 + 24 + 8), 0x99u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 48), 3), "AAA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 56), 5), "BBBBB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 64), 2), "CC");
}

TEST(ProtocolIsoExpansion, OneOrNoPacketIsOnlyRetyped) {
    wxString reason;
    // 12 + 12 + 6 = 30 bytes become 24 + 20 = 44; the one packet already sits at 24, so only type
    // and length change and the 14 added bytes are zero.
    MessagePtr one = compactIso({{20, 6}});
    ASSERT_TRUE(IsoTransferExpansion::expand(one, &reason));
    EXPECT_EQ(one->type, MSG_ISO_TRANSFER_ACK);
    EXPECT_EQ(uint32_t(one->dataLen), 24u + 20u);
    EXPECT_EQ(Message::data(one.get())[24], 'A');
    EXPECT_EQ(Message::data(one.get())[24 + 19], 0);  // grown bytes are zero
    MessagePtr none = compactIso({});
    ASSERT_TRUE(IsoTransferExpansion::expand(none, &reason));
    // With no packets the 12-byte head is all there is.
    EXPECT_EQ(uint32_t(none->dataLen), 12u);
}

TEST(ProtocolIsoExpansion, LayoutsThatDoNotAddUpAreRefusedUnchanged) {
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        void (*spoil)(MSG_HEADER*);
    };
    // Each case spoils one field of a well-formed answer: slot words sit at 12 + 12k, actual words
    // at 16 + 12k, the packed length at 0.
    const Case cases[] = {
        {"shorter than the head", {}, [](MSG_HEADER* m) { m->dataLen = 11; }},
        {"packed length beyond the data", {{8, 4}}, [](MSG_HEADER* m) { MessageFields::writeU32(Message::data(m), 100); }},
        {"negative packed length", {{8, 4}}, [](MSG_HEADER* m) { MessageFields::writeU32(Message::data(m), 0xFFFFFFF0u); }},
        {"actual over slot", {{8, 4}}, [](MSG_HEADER* m) { MessageFields::writeU32(Message::data(m) + 12, 3); }},
        {"actuals disagree with packed length",
         {{8, 4}, {8, 4}},
         [](MSG_HEADER* m) { MessageFields::writeU32(Message::data(m) + 12 + 4, 2); }},
        {"expansion over the size limit",
         {{8, 4}, {8, 4}},
         [](MSG_HEADER* m) {
             // Packets 0 and 1 both get slot 0xFFFFFFFF, whose sum exceeds any 32-bit length.
             MessageFields::writeU32(Message::data(m) + 12, 0xFFFFFFFFu);
             MessageFields::writeU32(Message::data(m) + 24, 0xFFFFFFFFu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessagePtr m(compactIso(c.packets));
        c.spoil(m.get());
        // Snapshot of the first 33 + 12 bytes; the comparison is capped at 33 + dataLen, so the
        // case cutting dataLen to 11 compares 44 of them.
        const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(m.get()),
                                                reinterpret_cast<unsigned char*>(m.get()) + 33 + 12);
        wxString reason;
        EXPECT_FALSE(IsoTransferExpansion::expand(m, &reason));
        // A refusal must give a reason and leave type and bytes as they were.
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(m->type, MSG_ISO_TRANSFER_V2_ACK);
        EXPECT_EQ(0, std::memcmp(before.data(), m.get(), std::min<size_t>(before.size(), 33 + uint32_t(m->dataLen))));
    }
}

// ---- configuration-descriptor rewrite ------------------------------------------------------------------------

namespace {
// A GET_DESCRIPTOR (configuration) answer carrying `descriptors`.
MessagePtr configurationAnswer(const std::vector<unsigned char>& descriptors, int32_t status = 0) {
    // Data layout: eight request bytes, a status word at 8, the transfer length at 12, descriptors
    // from 16.
    MessagePtr m = makeMessage(MSG_CTRL_TRANSFER_ACK, 16 + uint32_t(descriptors.size()));
    unsigned char* d = Message::data(m.get());
    // These are the bytes isConfigurationAnswer checks, as the next test shows by changing offsets
    // 0, 1 and 3.
    d[0] = 0x80, d[1] = 6, d[2] = 0, d[3] = 2;
    MessageFields::writeU32(d + 8, uint32_t(status));
    MessageFields::writeU32(d + 12, uint32_t(descriptors.size()));
    std::memcpy(d + 16, descriptors.data(), descriptors.size());
    return m;
}

// Both are 9 bytes long, so joined descriptors start at data offsets 16, 25, 34 and so on.
const std::vector<unsigned char> kConfig = {9, 2, 32, 0, 1, 1, 0, 0x80, 50};
const std::vector<unsigned char> kUasInterface = {9, 4, 0, 1, 2, 8, 6, 0x62, 0};

std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace

TEST(ProtocolUasRewrite, MassStorageUasInterfacesBecomeBulkOnly) {
    MessagePtr m = configurationAnswer(join({kConfig, kUasInterface, kUasInterface}));
    ASSERT_TRUE(UasDescriptorRewrite::isConfigurationAnswer(m.get()));
    // rewrite returns how many interfaces it changed; byte 7 of each, at 16 + 9 + 7 and 16 + 18 +
    // 7, becomes 0x50.
    EXPECT_EQ(UasDescriptorRewrite::rewrite(m.get()), 2);
    EXPECT_EQ(Message::data(m.get())[16 + 9 + 7], 0x50);
    EXPECT_EQ(Message::data(m.get())[16 + 18 + 7], 0x50);
}

TEST(ProtocolUasRewrite, OnlySuccessfulConfigurationAnswersQualify) {
    struct Case {
        const char* name;
        int offset;
        unsigned char value;
    };
    for (const Case& c : {Case{"request type", 0, 0x81}, Case{"request", 1, 7}, Case{"descriptor type", 3, 1}}) {
        MessagePtr m = configurationAnswer(join({kConfig, kUasInterface}));
        Message::data(m.get())[c.offset] = c.value;
        EXPECT_FALSE(UasDescriptorRewrite::isConfigurationAnswer(m.get())) << c.name;
    }
    // A status of -32 disqualifies the answer although its bytes match.
    MessagePtr failed = configurationAnswer(join({kConfig, kUasInterface}), -32);
    EXPECT_FALSE(UasDescriptorRewrite::isConfigurationAnswer(failed.get()));
    // 15 bytes is one short of the 16-byte head.
    MessagePtr tooShort = makeMessage(MSG_CTRL_TRANSFER_ACK, 15);
    EXPECT_FALSE(UasDescriptorRewrite::isConfigurationAnswer(tooShort.get()));
}

TEST(ProtocolUasRewrite, TheWalkStaysInsideTheTransferAndTheMessage) {
    // Other classes and protocols stay.
    std::vector<unsigned char> hid = kUasInterface;
    // Byte 5 goes from 8 to 3, so the interface no longer matches.
    hid[5] = 3;
    MessagePtr other = configurationAnswer(join({kConfig, hid}));
    EXPECT_EQ(UasDescriptorRewrite::rewrite(other.get()), 0);
    // An interface descriptor within the last 7 bytes ends the walk.
    MessagePtr cut = configurationAnswer(join({kConfig, {9, 4, 0, 1, 2, 8, 6}}));
    EXPECT_EQ(UasDescriptorRewrite::rewrite(cut.get()), 0);
    // A bLength of 0 ends the walk.
    MessagePtr zero = configurationAnswer(join({{0, 2, 0, 0, 0, 0, 0, 0, 0}, kUasInterface}));
    EXPECT_EQ(UasDescriptorRewrite::rewrite(zero.get()), 0);
    // transferLength beyond the data is capped: the descriptor past the data is not touched.
    MessagePtr overlong = configurationAnswer(join({kConfig, kUasInterface}));
    MessageFields::writeU32(Message::data(overlong.get()) + 12, 100000);
    // The length is capped at the bytes after the 16-byte head: 34 - 16 = 18, so the one interface
    // inside is still rewritten.
    EXPECT_EQ(UasDescriptorRewrite::transferredLength(overlong.get()), 18u);
    EXPECT_EQ(UasDescriptorRewrite::rewrite(overlong.get()), 1);
    MessagePtr clipped = configurationAnswer(join({kConfig, kUasInterface}));
    MessageFields::writeU32(Message::data(clipped.get()) + 12, 100000);
    // dataLen 32 ends just before index 32; the buffer still holds that byte, but rewrite must not
    // touch it, so it stays 0x62.
    clipped->dataLen = 16 + 9 + 7;  // the UAS descriptor's protocol byte lies outside the data now
    EXPECT_EQ(UasDescriptorRewrite::rewrite(clipped.get()), 0);
    EXPECT_EQ(Message::data(clipped.get())[16 + 9 + 7], 0x62);
    // A negative transferLength means no bytes.
    MessagePtr negative = configurationAnswer(join({kConfig, kUasInterface}));
    // 0xFFFFFFFF read as signed is -1, which counts as zero bytes.
    MessageFields::writeU32(Message::data(negative.get()) + 12, 0xFFFFFFFFu);
    EXPECT_EQ(UasDescriptorRewrite::transferredLength(negative.get()), 0u);
    EXPECT_EQ(UasDescriptorRewrite::rewrite(negative.get()), 0);
}
