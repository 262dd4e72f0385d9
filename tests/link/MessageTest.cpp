// The message header, builders and readers of the server protocol.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "link/DeviceInfoRecord.h"
#include "link/Message.h"
#include "link/MessageBuilder.h"
#include "link/MessageFields.h"
#include "link/ServerConfigRecord.h"
#include "link/ServerLoginAck.h"

namespace {
// Allocates a payload of `dataLen` bytes and sets each one to `fill`. Allocation already zeroes
// the block, so the default `fill` of 0 changes nothing. A nonzero fill, such as 1 or 'a', makes
// every field the record reads show up as set.
MessagePtr makeMessage(uint8_t type, uint32_t dataLen, unsigned char fill = 0) {
    MessagePtr message(Message::allocate(type, dataLen));
    std::memset(Message::data(message.get()), fill, dataLen);
    return message;
}

// Copies the text without its NUL, so the field must already be zeroed to end the string. The
// caller keeps `offset` plus the text's length within `dataLen`; nothing here checks it.
void putText(MSG_HEADER* message, uint32_t offset, const char* text) {
    std::memcpy(Message::data(message) + offset, text, std::strlen(text));
}
}  // namespace

// The address 0x11223344 is stored little-endian, so its low byte 0x44 sits at offset 25 and its
// high byte 0x11 at offset 28. An addressed message has no payload, so the length field (bytes 29
// to 32) reads zero; byte 32 is the header's last byte.
TEST(MessageHeader, IsPackedLittleEndianAtTheDocumentedOffsets) {
    EXPECT_EQ(offsetof(MSG_HEADER, usbParam1), 1u);
    EXPECT_EQ(offsetof(MSG_HEADER, usbContext), 17u);
    EXPECT_EQ(offsetof(MSG_HEADER, address), 25u);
    EXPECT_EQ(offsetof(MSG_HEADER, dataLen), 29u);
    MessagePtr message(MessageBuilder::generateAddressedMsg(MSG_BIND_DEVICE, 0x11223344));
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.get());
    EXPECT_EQ(bytes[0], 25);
    EXPECT_EQ(bytes[25], 0x44);
    EXPECT_EQ(bytes[28], 0x11);
    for (int i : {1, 5, 17, 29, 32}) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(MessageHeader, AllocationIsOneZeroFilledBlock) {
    MessagePtr message(Message::allocate(MSG_DEVICE_INFO, 100));
    ASSERT_TRUE(message);
    // 100 payload bytes plus a 33-byte header give 133. Byte 0 is the type.
    EXPECT_EQ(Message::totalSize(message.get()), 133u);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(Message::data(message.get())[i], 0);
    EXPECT_STREQ(Message::typeName(84), "MSG_RELEASE_PORT");
    // A value with no known type name falls back to "MSG_UNKNOWN" and does not fail.
    EXPECT_STREQ(Message::typeName(2), "MSG_UNKNOWN");
}

TEST(MessageBuilders, LoginCarriesClientIdAndHostInFixedFields) {
    MessagePtr login(MessageBuilder::generateServerLoginMsg("Jane Doe (jane)", wxString('h', 80)));
    ASSERT_EQ(login->type, MSG_SERVER_LOGIN);
    // Two 64-byte fixed fields: the client id at 0 and the host at 64.
    ASSERT_EQ(uint32_t(login->dataLen), 128u);
    const unsigned char* data = Message::data(login.get());
    EXPECT_EQ(MessageFields::readFixedText(data, 64), "Jane Doe (jane)");
    // The 80-character host is cut to 63 characters so that byte 127, the field's last byte, stays
    // NUL.
    EXPECT_EQ(MessageFields::readFixedText(data + 64, 64), wxString('h', 63));
    EXPECT_EQ(data[64 + 63], 0);
}

TEST(MessageBuilders, FixedTextsKeepAtLeastOneNulAndNeverSplitACharacter) {
    MessagePtr nick(MessageBuilder::generateSetDeviceNicknameMsg(0x1234, 0x5678, 9, wxString('n', 70), wxString('s', 200)));
    // 8 bytes of numbers, then a 64-byte field at 8 and a 128-byte field at 72: 8 + 64 + 128 =
    // 200.
    ASSERT_EQ(uint32_t(nick->dataLen), 200u);
    const unsigned char* data = Message::data(nick.get());
    EXPECT_EQ(MessageFields::readU16(data), 0x1234);
    EXPECT_EQ(MessageFields::readU32(data + 4), 9u);
    EXPECT_EQ(MessageFields::readFixedText(data + 8, 64), wxString('n', 63));
    EXPECT_EQ(MessageFields::readFixedText(data + 72, 128), wxString('s', 127));
    // 31 two-byte characters are 62 bytes; a 32nd would end at byte 64, so it is left out entirely.
    wxString umlauts;
    for (int i = 0; i < 40; ++i) umlauts += wxUniChar(0xE4);
    unsigned char field[64];
    EXPECT_EQ(MessageFields::writeFixedText(field, 64, umlauts), 62u);
    EXPECT_EQ(MessageFields::readFixedText(field, 64).length(), 31u);
}

// With no NUL inside the width, all 8 bytes are taken as text, and no byte past the field is read.
TEST(MessageFieldsTest, TextWithoutNulIsReadAsExactlyItsWidth) {
    unsigned char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(MessageFields::readFixedText(field, 8), "xxxxxxxx");
    const unsigned char latin1[] = {'a', 0xE9, 0};
    // The byte 0xE9 alone is not valid UTF-8, yet it comes back as U+00E9, so such bytes are read
    // as Latin-1.
    EXPECT_EQ(MessageFields::readFixedText(latin1, 3), wxString::FromUTF8("a\xC3\xA9"));
}

TEST(MessageBuilders, DebugMarkerFillsThirtyTwoBytesWithoutTerminator) {
    MessagePtr message(MessageBuilder::generateSetDebugLevelMsg(1, wxString('7', 40)));
    // One level byte plus 32 marker bytes. The 40-character marker is cut to 32 with no NUL after
    // it.
    ASSERT_EQ(uint32_t(message->dataLen), 33u);
    EXPECT_EQ(Message::data(message.get())[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Message::data(message.get()) + 1), 32), std::string(32, '7'));
    MessagePtr shortMarker(MessageBuilder::generateSetDebugLevelMsg(0, "123"));
    // The marker "123" fills bytes 1 to 3, and the rest of the 32-byte field stays zero.
    EXPECT_EQ(Message::data(shortMarker.get())[4], 0);
}

TEST(MessageBuilders, SmallLayouts) {
    MessagePtr pingAck(MessageBuilder::generateClientPingAckMsg(0x01020304));
    EXPECT_EQ(pingAck->type, MSG_CLIENT_PING_ACK);
    EXPECT_EQ(MessageFields::readU32(Message::data(pingAck.get())), 0x01020304u);
    MessagePtr ping(MessageBuilder::generateServerPingMsg());
    // The ping is the 33-byte header alone, with no payload.
    EXPECT_EQ(Message::totalSize(ping.get()), 33u);
    MessagePtr rename(MessageBuilder::generateTextMsg(MSG_RENAME_SERVER, "hub", false));
    // The last argument decides whether a NUL is appended: "hub" is 3 bytes without it and 4 with
    // it.
    EXPECT_EQ(uint32_t(rename->dataLen), 3u);
    MessagePtr handler(MessageBuilder::generateTextMsg(MSG_SET_CUSTOM_EVENT_HANDLER, "hub", true));
    EXPECT_EQ(uint32_t(handler->dataLen), 4u);
    EXPECT_EQ(Message::data(handler.get())[3], 0);
    MessagePtr ignore(MessageBuilder::generateIgnoreDeviceMsg(1, 2, false, "serial"));
    EXPECT_EQ(uint32_t(ignore->dataLen), 133u);
    EXPECT_EQ(Message::data(ignore.get())[5], 0);
    const unsigned char digest[16] = {0x01, 0xAB, 0xFF};
    MessagePtr password(MessageBuilder::generateSetDevicePasswordMsg(7, digest, "pw"));
    EXPECT_EQ(uint32_t(password->dataLen), 34u);
    // The digest is written as lowercase hex, two characters per byte. Bytes 01, AB, FF and an
    // unset 00 read "01abff00".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Message::data(password.get())), 8), "01abff00");
    const unsigned char id[16] = {1}, sender[16] = {2};
    MessagePtr client(MessageBuilder::generateClientMessageMsg(id, sender, "hello"));
    // Two 16-byte ids, then "hello" and its NUL: 16 + 16 + 5 + 1 = 38. Byte 37 is the NUL.
    EXPECT_EQ(uint32_t(client->dataLen), 38u);
    EXPECT_EQ(Message::data(client.get())[37], 0);
}

struct LoginAckCase {
    const char* name;
    uint32_t dataLen;
    // Whether the record parses at this length, and for each optional field whether the parser
    // reports it present.
    bool parses, remoteAdmin, hostname, interfaceName, nexlume, pin, uas;
};
static void PrintTo(const LoginAckCase& c, std::ostream* out) { *out << c.name; }

class LoginAckLengths : public ::testing::TestWithParam<LoginAckCase> {};

TEST_P(LoginAckLengths, OptionalFieldsOnlyWhenPresent) {
    const LoginAckCase& c = GetParam();
    // Every payload byte starts as 1, so each optional byte that the length covers reads as set.
    MessagePtr message = makeMessage(MSG_SERVER_LOGIN_ACK, c.dataLen, 1);
    ServerLoginAck ack;
    if (!c.parses) {
        EXPECT_FALSE(ServerLoginAck::parse(message.get(), &ack));
        return;
    }
    unsigned char* data = Message::data(message.get());
    data[0] = 8;
    // Clears the fixed part, bytes 1 to 186. Byte 187 keeps the fill value 1 and serves as the
    // remote-admin flag when present.
    std::memset(data + 1, 0, 186);  // fixed texts empty unless written below
    putText(message.get(), 1, "Hub");
    putText(message.get(), 129, "SER-1");
    // Byte 168 is the first uuid byte. Bytes 184 to 186 hold the version, checked as major 5 and
    // revision 3.
    data[168] = 1;
    data[184] = 5, data[185] = 4, data[186] = 3;
    // Two 256-byte fields: the hostname at 188 and the interface at 444, ending at 700. They are
    // written only in rows long enough for the last optional field, which are the only rows that
    // check the texts.
    if (c.dataLen >= 724) {
        std::memset(data + 188, 0, 512);
        putText(message.get(), 188, "hubhost");
        putText(message.get(), 444, "eth0");
    }
    ASSERT_TRUE(ServerLoginAck::parse(message.get(), &ack));
    EXPECT_EQ(ack.protocolVersion, 8);
    EXPECT_EQ(ack.serverName, "Hub");
    EXPECT_EQ(ack.serverSerial, "SER-1");
    EXPECT_EQ(ack.serverMajor, 5);
    EXPECT_EQ(ack.serverRevision, 3);
    EXPECT_EQ(ack.uuid[0], 1);
    EXPECT_EQ(ack.hasRemoteAdmin, c.remoteAdmin);
    EXPECT_EQ(ack.remoteAdmin, c.remoteAdmin);
    EXPECT_EQ(ack.hasHostname, c.hostname);
    EXPECT_EQ(ack.hasInterfaceName, c.interfaceName);
    EXPECT_EQ(ack.hasNexlume, c.nexlume);
    EXPECT_EQ(ack.nexlumeAvailable, c.nexlume);
    EXPECT_EQ(ack.hasNexlumePin, c.pin);
    EXPECT_EQ(ack.hasUasSupported, c.uas);
    EXPECT_EQ(ack.uasSupported, c.uas);
    if (c.uas) {
        EXPECT_EQ(ack.hostname, "hubhost");
        EXPECT_EQ(ack.interfaceName, "eth0");
    }
}

// Each row sits on one edge. 186 bytes is one short of the fixed part (0 to 186), so it is
// refused. 188 adds byte 187, 444 the hostname (188 + 256), and 700 the interface (444 + 256).
// 718, 723 and 724 each add one more optional field. A 900-byte record still parses, so bytes past
// the known fields are ignored.
INSTANTIATE_TEST_SUITE_P(
    RecordLengths, LoginAckLengths,
    ::testing::Values(LoginAckCase{"short", 186, false, false, false, false, false, false, false},
                      LoginAckCase{"fixed", 187, true, false, false, false, false, false, false},
                      LoginAckCase{"admin", 188, true, true, false, false, false, false, false},
                      LoginAckCase{"host", 444, true, true, true, false, false, false, false},
                      LoginAckCase{"iface", 700, true, true, true, true, false, false, false},
                      LoginAckCase{"nexlume", 718, true, true, true, true, true, false, false},
                      LoginAckCase{"pin", 723, true, true, true, true, true, true, false},
                      LoginAckCase{"full", 724, true, true, true, true, true, true, true},
                      LoginAckCase{"longer", 900, true, true, true, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The length would give every field, so the refusal can only come from the type.
TEST(LoginAck, WrongTypeIsRefused) {
    MessagePtr message = makeMessage(MSG_DEVICE_INFO, 724);
    ServerLoginAck ack;
    EXPECT_FALSE(ServerLoginAck::parse(message.get(), &ack));
}

struct DeviceCase {
    uint32_t dataLen;
    bool parses, clientId, ip6, serial, hostname, hide;
};
static void PrintTo(const DeviceCase& c, std::ostream* out) { *out << "dataLen=" << c.dataLen; }

class DeviceInfoLengths : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceInfoLengths, OptionalFieldsOnlyWhenPresent) {
    const DeviceCase& c = GetParam();
    // The fill 'a' is never NUL, so each text field reads as its full width of 'a'. The flag bits
    // take the bits of 'a'.
    MessagePtr message = makeMessage(MSG_DEVICE_INFO, c.dataLen, 'a');
    DeviceInfoRecord record;
    ASSERT_EQ(DeviceInfoRecord::parse(message.get(), &record), c.parses);
    if (!c.parses) return;
    EXPECT_EQ(record.vendor, wxString('a', 64));
    EXPECT_EQ(record.deviceFlags & 3, 'a' & 3);
    EXPECT_EQ(!record.clientId.empty(), c.clientId);
    EXPECT_EQ(record.boundConnectionIp6[0] != 0, c.ip6);
    EXPECT_EQ(!record.deviceSerial.empty(), c.serial);
    EXPECT_EQ(!record.boundClientHostname.empty(), c.hostname);
    EXPECT_EQ(record.hideClientInfo, c.hide);
}

// The edges derived from the rows are: 226 bytes minimum, a 64-byte client id ending at 289, a
// 16-byte IPv6 address ending at 305, a 128-byte serial ending at 433, a 64-byte hostname ending
// at 497, and the hide flag at byte 498. In each pair, one byte short leaves the field out.
INSTANTIATE_TEST_SUITE_P(RecordLengths, DeviceInfoLengths,
                         ::testing::Values(DeviceCase{225, false, false, false, false, false, false},
                                           DeviceCase{226, true, false, false, false, false, false},
                                           DeviceCase{289, true, false, false, false, false, false},
                                           DeviceCase{290, true, true, false, false, false, false},
                                           DeviceCase{305, true, true, false, false, false, false},
                                           DeviceCase{306, true, true, true, false, false, false},
                                           DeviceCase{433, true, true, true, false, false, false},
                                           DeviceCase{434, true, true, true, true, false, false},
                                           DeviceCase{497, true, true, true, true, false, false},
                                           DeviceCase{498, true, true, true, true, true, false},
                                           DeviceCase{499, true, true, true, true, true, true}),
                         [](const auto& info) { return "dataLen" + std::to_string(info.param.dataLen); });

TEST(ServerConfig, ShortRecordCarriesOnlyNameAndSerial) {
    MessagePtr message = makeMessage(MSG_SERVER_CONFIG_CHANGE, 186, 0);
    putText(message.get(), 0, "Renamed");
    putText(message.get(), 128, "SER-2");
    // Bytes 169 to 185 are set to 1, yet in a 186-byte record the Nexlume fields stay off. They
    // are read only from a longer record.
    std::memset(Message::data(message.get()) + 169, 1, 17);
    ServerConfigRecord record;
    ASSERT_TRUE(ServerConfigRecord::parse(message.get(), &record));
    EXPECT_EQ(record.serverName, "Renamed");
    EXPECT_EQ(record.serverSerial, "SER-2");
    EXPECT_FALSE(record.nexlumeAvailable);
    EXPECT_EQ(record.nexlumeId[0], 0);

    // A 192-byte record carries the Nexlume fields. With every byte 1 they read as available and
    // authorized.
    MessagePtr full = makeMessage(MSG_SERVER_CONFIG_CHANGE, 192, 1);
    ASSERT_TRUE(ServerConfigRecord::parse(full.get(), &record));
    EXPECT_TRUE(record.nexlumeAvailable);
    EXPECT_EQ(record.nexlumeAuthorized, 1);
    // 168 bytes do not reach the end of the serial field at 128, so the record is refused.
    MessagePtr tooShort = makeMessage(MSG_SERVER_CONFIG_CHANGE, 168, 1);
    EXPECT_FALSE(ServerConfigRecord::parse(tooShort.get(), &record));
}
