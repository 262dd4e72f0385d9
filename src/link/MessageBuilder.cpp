/*
 * Builds each client message by allocating a zero-filled block of the exact data length, then
 * writing fields at fixed data offsets through MessageFields. Because allocation zero-fills, any
 * byte a builder does not write stays zero: text terminators, the unused tail of fixed text
 * fields, and a serial field left unwritten. Every builder returns the empty handle at once when
 * allocation fails, before touching the data.
 */
#include "link/MessageBuilder.h"

#include <cstring>

#include "link/MessageFields.h"

MessagePtr MessageBuilder::generateServerLoginMsg(const wxString& clientId, const wxString& hostName) {
    // The 128 data bytes are the two 64-byte fields. writeFixedText caps each text at 63 UTF-8
    // bytes, so a NUL always ends it.
    MessagePtr message = Message::allocate(MSG_SERVER_LOGIN, loginDataLen);
    if (!message) return nullptr;
    MessageFields::writeFixedText(Message::data(message), 64, clientId);
    MessageFields::writeFixedText(Message::data(message) + 64, 64, hostName);
    return message;
}

MessagePtr MessageBuilder::generateServerPingMsg() { return Message::allocate(MSG_SERVER_PING, 0); }

MessagePtr MessageBuilder::generateClientPingAckMsg(uint32_t epochSeconds) {
    MessagePtr message = Message::allocate(MSG_CLIENT_PING_ACK, 4);
    // The time is stored as four little-endian bytes, so 0x01020304 becomes 04 03 02 01.
    if (message) MessageFields::writeU32(Message::data(message), epochSeconds);
    return message;
}

MessagePtr MessageBuilder::generateSetDebugLevelMsg(uint8_t level, const wxString& marker) {
    MessagePtr message = Message::allocate(MSG_SET_DEBUG_LEVEL, debugLevelDataLen);
    if (!message) return nullptr;
    Message::data(message)[0] = level;
    // writeFixedBytes may fill all 32 bytes, so the marker need not end with a NUL; 1 + 32 =
    // debugLevelDataLen.
    MessageFields::writeFixedBytes(Message::data(message) + 1, 32, marker);
    return message;
}

MessagePtr MessageBuilder::generateAddressedMsg(uint8_t type, uint32_t address) {
    MessagePtr message = Message::allocate(type, 0);
    if (message) message->address = address;
    return message;
}

MessagePtr MessageBuilder::generateEmptyMsg(uint8_t type) { return Message::allocate(type, 0); }

MessagePtr MessageBuilder::generateTextMsg(uint8_t type, const wxString& text, bool terminate) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const uint32_t length = static_cast<uint32_t>(utf8.length());
    // With `terminate`, one extra byte is allocated and left zero by allocate to serve as the NUL:
    // a 5-byte text gives dataLen 6.
    MessagePtr message = Message::allocate(type, length + (terminate ? 1 : 0));
    if (message && length) std::memcpy(Message::data(message), utf8.data(), length);
    return message;
}

MessagePtr MessageBuilder::generateBytesMsg(uint8_t type, const unsigned char* bytes, uint32_t length) {
    MessagePtr message = Message::allocate(type, length);
    if (message && length) std::memcpy(Message::data(message), bytes, length);
    return message;
}

MessagePtr MessageBuilder::generateSetDeviceNicknameMsg(uint16_t idVendor, uint16_t idProduct, uint32_t address,
                                                         const wxString& nickname, const wxString& deviceSerial) {
    // The layout is vendor at 0, product at 2, address at 4, nickname in 64 bytes at 8 and serial
    // in 128 bytes at 72; 8 + 64 + 128 = 200.
    MessagePtr message = Message::allocate(MSG_SET_DEVICE_NICKNAME, nicknameDataLen);
    if (!message) return nullptr;
    unsigned char* data = Message::data(message);
    MessageFields::writeU16(data, idVendor);
    MessageFields::writeU16(data + 2, idProduct);
    MessageFields::writeU32(data + 4, address);
    MessageFields::writeFixedText(data + 8, 64, nickname);
    MessageFields::writeFixedText(data + 72, 128, deviceSerial);
    return message;
}

MessagePtr MessageBuilder::generateIgnoreDeviceMsg(uint16_t idVendor, uint16_t idProduct, bool qualifyBySerial,
                                                    const wxString& deviceSerial) {
    MessagePtr message = Message::allocate(MSG_IGNORE_DEVICE, ignoreDeviceDataLen);
    if (!message) return nullptr;
    unsigned char* data = Message::data(message);
    MessageFields::writeU16(data, idVendor);
    MessageFields::writeU16(data + 2, idProduct);
    // The flag byte sits at 4. Without the flag, the 128-byte serial field at 5 stays all zero,
    // still making 2 + 2 + 1 + 128 = 133 bytes.
    data[4] = qualifyBySerial ? 1 : 0;
    if (qualifyBySerial) MessageFields::writeFixedText(data + 5, 128, deviceSerial);
    return message;
}

MessagePtr MessageBuilder::generatePortPowerMsg(uint32_t address, bool on) {
    MessagePtr message = Message::allocate(MSG_PORT_POWER, 4);
    if (!message) return nullptr;
    message->address = address;
    // The power state is a 32-bit 1 or 0 in the data, while the device goes in the header's
    // address field.
    MessageFields::writeU32(Message::data(message), on ? 1 : 0);
    return message;
}

MessagePtr MessageBuilder::generateToggleNexlumeMsg(bool on) {
    MessagePtr message = Message::allocate(MSG_TOGGLE_NEXLUME, 1);
    if (message) Message::data(message)[0] = on ? 1 : 0;
    return message;
}

MessagePtr MessageBuilder::generateClientMessageMsg(const unsigned char* targetId, const unsigned char* senderUuid,
                                                     const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const uint32_t length = static_cast<uint32_t>(utf8.length());
    // The size is 32 bytes of identifiers, plus the text, plus one zero byte left by allocate as
    // the terminator: a 10-byte text gives dataLen 43.
    MessagePtr message = Message::allocate(MSG_CLIENT_MESSAGE, 33 + length);
    if (!message) return nullptr;
    unsigned char* data = Message::data(message);
    std::memcpy(data, targetId, 16);
    std::memcpy(data + 16, senderUuid, 16);
    if (length) std::memcpy(data + 32, utf8.data(), length);
    return message;
}

MessagePtr MessageBuilder::generateSetDevicePasswordMsg(uint32_t address, const unsigned char* digest,
                                                         const wxString& text) {
    static const char hex[] = "0123456789abcdef";
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const uint32_t length = static_cast<uint32_t>(utf8.length());
    MessagePtr message = Message::allocate(MSG_SET_DEVICE_PASSWORD, 32 + length);
    if (!message) return nullptr;
    message->address = address;
    unsigned char* data = Message::data(message);
    // Each digest byte becomes two lowercase hex digits, high nibble first, so 0xA7 gives 'a' then
    // '7'. These fill data 0 to 31, and the text follows directly at 32.
    for (int i = 0; i < 16; ++i) {
        data[2 * i] = hex[digest[i] >> 4];
        data[2 * i + 1] = hex[digest[i] & 15];
    }
    if (length) std::memcpy(data + 32, utf8.data(), length);
    return message;
}
