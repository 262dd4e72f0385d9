// The client's request messages, built without a connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/ClientRequestBuilder.h"
#include "link/Message.h"
#include "link/MessageFields.h"

namespace {
// Copies exactly dataLen payload bytes into a string, so embedded and trailing NUL bytes count and
// a terminator check is exact.
std::string dataOf(const MSG_HEADER* m) {
    return std::string(reinterpret_cast<const char*>(Message::data(m)), m->dataLen);
}
// True when every payload byte in the half-open range [from, to) is zero, and true for an empty
// range; `to` must not exceed the payload length.
bool allZero(const MSG_HEADER* m, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
        if (Message::data(m)[i] != 0) return false;
    return true;
}
}  // namespace

// Builders that take an address put it in the header and send no payload, while the parameterless
// builders leave the address at zero.
TEST(ProtocolRequests, AddressedRequestsCarryTheDeviceAndNoData) {
    struct Case {
        // A plain function pointer, so each listed builder must take only the address and return a
        // MessagePtr.
        MessagePtr (*build)(uint32_t);
        uint8_t type;
    };
    for (const Case& c : {Case{ClientRequestBuilder::generateBindDeviceMsg, MSG_BIND_DEVICE},
                          Case{ClientRequestBuilder::generateUnbindDeviceMsg, MSG_UNBIND_DEVICE},
                          Case{ClientRequestBuilder::generateGetTimeInUseMsg, MSG_GET_TIME_IN_USE},
                          Case{ClientRequestBuilder::generateClaimPortMsg, MSG_CLAIM_PORT},
                          Case{ClientRequestBuilder::generateReleasePortMsg, MSG_RELEASE_PORT}}) {
        // The four address bytes all differ, so a truncated or reordered address field would fail
        // the check.
        MessagePtr m(c.build(0xA1B2C3D4));
        EXPECT_EQ(m->type, c.type);
        EXPECT_EQ(uint32_t(m->address), 0xA1B2C3D4u);
        EXPECT_EQ(uint32_t(m->dataLen), 0u);
        EXPECT_EQ(uint32_t(m->usbParam2), 0u);
    }
    // An initializer list needs one element type, so the four parameterless builders must share
    // one signature for this to compile.
    for (auto [build, type] : {std::pair{ClientRequestBuilder::generateUSBEnumMsg, MSG_USB_ENUM},
                               std::pair{ClientRequestBuilder::generateServerAdminRequestMsg, MSG_SERVER_ADMIN_REQUEST},
                               std::pair{ClientRequestBuilder::generateListReverseClientsMsg, MSG_LIST_REVERSE_CLIENTS},
                               std::pair{ClientRequestBuilder::generateListIgnoredDevicesMsg, MSG_LIST_IGNORED_DEVICES}}) {
        MessagePtr m(build());
        EXPECT_EQ(m->type, type);
        EXPECT_EQ(uint32_t(m->dataLen), 0u);
        EXPECT_EQ(uint32_t(m->address), 0u);
    }
}

TEST(ProtocolRequests, TextRequestsAreUtf8WithOrWithoutTerminator) {
    // ü takes two bytes in UTF-8, so the byte count differs from the character count.
    const wxString host = wxString::FromUTF8("m\xC3\xBCller-pc");  // 9 characters, 10 bytes
    MessagePtr add(ClientRequestBuilder::generateAddRemoveReverseClientMsg(true, host, 7573));
    EXPECT_EQ(add->type, MSG_ADD_REVERSE_CLIENT);
    EXPECT_EQ(dataOf(add.get()), std::string("m\xC3\xBCller-pc:7573") + '\0');
    // Worked count: 10 host bytes, one colon and four port digits make 15 bytes, plus the
    // terminating NUL.
    EXPECT_EQ(uint32_t(add->dataLen), 15u + 1u);
    // false selects the removal type with the same text layout: "h:1" plus its NUL is 4 bytes.
    MessagePtr remove(ClientRequestBuilder::generateAddRemoveReverseClientMsg(false, "h", 1));
    EXPECT_EQ(remove->type, MSG_REMOVE_REVERSE_CLIENT);
    EXPECT_EQ(dataOf(remove.get()), std::string("h:1") + '\0');

    // Renaming is the only text request here sent without a terminator, so "Büro" goes out as its
    // 5 UTF-8 bytes.
    MessagePtr rename(ClientRequestBuilder::generateRenameServerMsg(wxString::FromUTF8("B\xC3\xBCro")));
    EXPECT_EQ(rename->type, MSG_RENAME_SERVER);
    EXPECT_EQ(dataOf(rename.get()), "B\xC3\xBCro");  // no terminator
    MessagePtr unignore(ClientRequestBuilder::generateUnignoreDeviceRequestMsg("1234:5678"));
    EXPECT_EQ(unignore->type, MSG_UNIGNORE_DEVICE);
    EXPECT_EQ(dataOf(unignore.get()), std::string("1234:5678") + '\0');
    MessagePtr hook(ClientRequestBuilder::generateSetServerCustomEventHandlerMsg("on-bind"));
    EXPECT_EQ(hook->type, MSG_SET_CUSTOM_EVENT_HANDLER);
    EXPECT_EQ(dataOf(hook.get()), std::string("on-bind") + '\0');
}

// A reverse client goes to the server as "%s:%d" with the bare address, which the server splits at the last
// colon; its removal is one message of the same text.
TEST(ProtocolRequests, AReverseClientGoesWithItsBareAddress) {
    struct Case { const char* host; int port; const char* text; };
    // The bracketed IPv6 host loses its brackets and takes the same shape as the bare form. IPv4
    // addresses and host names pass through unchanged, with the port after a colon.
    const Case cases[] = {
        {"[fe80::1]", 7573, "fe80::1:7573"},
        {"fe80::1", 7000, "fe80::1:7000"},
        {"10.0.0.9", 9000, "10.0.0.9:9000"},
        {"client.example", 7573, "client.example:7573"},
    };
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the host under test.
        SCOPED_TRACE(c.host);
        MessagePtr add(ClientRequestBuilder::generateAddRemoveReverseClientMsg(true, c.host, c.port));
        MessagePtr removal(ClientRequestBuilder::generateAddRemoveReverseClientMsg(false, c.host, c.port));
        EXPECT_EQ(add->type, MSG_ADD_REVERSE_CLIENT);
        EXPECT_EQ(removal->type, MSG_REMOVE_REVERSE_CLIENT);
        EXPECT_EQ(dataOf(add.get()), std::string(c.text) + '\0');
        // Removal carries identical text, so only the message type tells an add from a remove.
        EXPECT_EQ(dataOf(removal.get()), std::string(c.text) + '\0');
    }
}

// Nickname payload: two 16-bit ids at 0 and 2, a 32-bit value at 4, a 64-byte text field at 8 and
// a 128-byte field at 72, 200 bytes in all. The ignore payload puts a flag byte at 4 and a
// 128-byte text at 5, 133 bytes in all.
TEST(ProtocolRequests, NicknameAndIgnoreUseTheirFixedLayouts) {
    // The fifth argument fills the field at offset 8 and the fourth fills the field at 72; 70
    // characters overflow the 64-byte field.
    MessagePtr nick(ClientRequestBuilder::generateSetDeviceNicknameMsg(0x1234, 0x5678, 77, "", wxString('n', 70)));
    ASSERT_EQ(uint32_t(nick->dataLen), 200u);
    const unsigned char* d = Message::data(nick.get());
    EXPECT_EQ(MessageFields::readU16(d), 0x1234);
    EXPECT_EQ(MessageFields::readU16(d + 2), 0x5678);
    EXPECT_EQ(MessageFields::readU32(d + 4), 77u);
    // Overlong text is cut to 63 characters, so the field keeps room for its NUL at byte 71.
    EXPECT_EQ(MessageFields::readFixedText(d + 8, 64), wxString('n', 63));
    EXPECT_EQ(d[8 + 63], 0);
    // An empty fourth argument leaves the whole 128-byte field at offset 72 zeroed.
    EXPECT_TRUE(allZero(nick.get(), 72, 200));
    MessagePtr withSerial(ClientRequestBuilder::generateSetDeviceNicknameMsg(1, 2, 3, wxString('s', 200), "x"));
    // 200 characters are likewise cut to 127, which is the 128-byte field minus its terminator.
    EXPECT_EQ(MessageFields::readFixedText(Message::data(withSerial.get()) + 72, 128), wxString('s', 127));

    MessagePtr qualified(ClientRequestBuilder::generateIgnoreDeviceRequestMsg(0xAAAA, 0xBBBB, "SN-1", true));
    ASSERT_EQ(uint32_t(qualified->dataLen), 133u);
    // true sets the flag byte to 1, and the text follows it at offset 5.
    EXPECT_EQ(Message::data(qualified.get())[4], 1);
    EXPECT_EQ(MessageFields::readFixedText(Message::data(qualified.get()) + 5, 128), "SN-1");
    MessagePtr plain(ClientRequestBuilder::generateIgnoreDeviceRequestMsg(0xAAAA, 0xBBBB, "SN-1", false));
    EXPECT_EQ(MessageFields::readU16(Message::data(plain.get()) + 2), 0xBBBB);
    // With false, both the flag and the 128-byte text stay zero, so the serial is written only in
    // the qualified form.
    EXPECT_TRUE(allZero(plain.get(), 4, 133));
}

TEST(ProtocolRequests, SmallFlagsAndOpaqueBytes) {
    // The port number goes in the header address, and the on/off state goes in a 32-bit payload of
    // 1 or 0.
    MessagePtr on(ClientRequestBuilder::generatePortPowerMsg(9, true));
    EXPECT_EQ(uint32_t(on->address), 9u);
    EXPECT_EQ(uint32_t(on->dataLen), 4u);
    EXPECT_EQ(MessageFields::readU32(Message::data(on.get())), 1u);
    MessagePtr off(ClientRequestBuilder::generatePortPowerMsg(9, false));
    EXPECT_EQ(MessageFields::readU32(Message::data(off.get())), 0u);
    // This toggle is a single byte rather than a 32-bit word.
    MessagePtr rendezvous(ClientRequestBuilder::generateToggleNexlumeMsg(true));
    EXPECT_EQ(uint32_t(rendezvous->dataLen), 1u);
    EXPECT_EQ(Message::data(rendezvous.get())[0], 1);
    // Includes 0 and 0xFF to show that the payload is copied as raw bytes rather than handled as
    // text.
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    MessagePtr exec(ClientRequestBuilder::generateRemoteExecRequestMsg(bytes, 4));
    EXPECT_EQ(exec->type, MSG_REMOTE_EXEC_REQUEST);
    // The explicit length keeps the leading NUL; without it the expected string would be empty.
    EXPECT_EQ(dataOf(exec.get()), std::string("\0\1\2\xFF", 4));
    // A negative length gives an empty payload.
    MessagePtr admin(ClientRequestBuilder::generateSetAdminPasswordMsg(bytes, -3));
    EXPECT_EQ(admin->type, MSG_SET_ADMIN_PASSWORD);
    EXPECT_EQ(uint32_t(admin->dataLen), 0u);
    const uint8_t target[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Only the first byte is set; the other fifteen are zero-initialised.
    const uint8_t sender[16] = {0xA0};
    // Layout: a 16-byte target at 0, a 16-byte sender at 16, then the NUL-terminated text at 32,
    // so 16 + 16 + 3 = 35 bytes. Bytes 15 and 16 sit on either side of the target/sender boundary.
    MessagePtr note(ClientRequestBuilder::generateClientMessage(target, sender, "hi"));
    EXPECT_EQ(uint32_t(note->dataLen), 35u);
    EXPECT_EQ(Message::data(note.get())[15], 16);
    EXPECT_EQ(Message::data(note.get())[16], 0xA0);
    EXPECT_EQ(dataOf(note.get()).substr(32), std::string("hi") + '\0');
}

// Expected digests computed independently (RFC 1321 test suite and Python's hashlib).
TEST(ProtocolRequests, DevicePasswordSendsTheMd5OfThePartAfterTheFirstBackslash) {
    struct Case {
        const char* text;  // UTF-8
        const char* expected;
    };
    // With a backslash, the payload is the 32 hex-digit digest followed by the text before the
    // first backslash. Later backslashes belong to the hashed part, as in "x\\pa\\ss". With no
    // backslash, only the digest is sent.
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                          Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                          Case{"DOMAIN\\geheim", "e8636ea013e682faf61f56ce1cb1ab5c" "DOMAIN"},
                          Case{"x\\pa\\ss", "401beff8e6eb2b51bc0c0eb49f8d2eda" "x"},
                          Case{"\\Gr\xC3\xBC\xC3\x9F" "e", "49c5f675b49037b6044b803ac9d1a6d7"},
                          Case{"Gr\xC3\xBC\xC3\x9F" "e", "49c5f675b49037b6044b803ac9d1a6d7"}}) {
        SCOPED_TRACE(c.text);
        MessagePtr m(ClientRequestBuilder::generateSetDevicePasswordMsg(42, wxString::FromUTF8(c.text)));
        EXPECT_EQ(m->type, MSG_SET_DEVICE_PASSWORD);
        EXPECT_EQ(uint32_t(m->address), 42u);
        // A leading backslash leaves an empty prefix, so the payload equals the one for the same
        // text without the backslash.
        EXPECT_EQ(dataOf(m.get()), c.expected);
        // No terminator is sent: dataLen is 32 for a bare digest and 38 with the six-character
        // DOMAIN prefix.
        EXPECT_EQ(uint32_t(m->dataLen), std::strlen(c.expected));
    }
}

// Versions compare numerically per component. 2.4.10 passes although "10" sorts before "3" as
// text, and 2.5.0 passes although its revision is below 3.
TEST(ProtocolRequests, IgnoreNeedsServer243OrNewer) {
    struct Case {
        uint8_t major, minor, revision;
        bool supported;
    };
    for (const Case& c : {Case{2, 4, 2, false}, Case{2, 4, 3, true}, Case{3, 0, 0, true}, Case{2, 5, 0, true},
                          Case{2, 3, 9, false}, Case{1, 9, 9, false}, Case{0, 0, 0, false}, Case{2, 4, 10, true}})
        EXPECT_EQ(ClientRequestBuilder::ignoreSupported(c.major, c.minor, c.revision), c.supported)
            << int(c.major) << '.' << int(c.minor) << '.' << int(c.revision);
    // The refusal text names both the required version and the server's own.
    EXPECT_EQ(ClientRequestBuilder::ignoreUnsupportedText(2, 4, 2),
              "Only supported with server version 2.4.3 or later.\n\nThis server is version 2.4.2");
}
