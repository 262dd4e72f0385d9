// MessageBuilder: builds the messages that the client sends, each as one zero-filled block
// (Message::allocate) in its owning handle. Every builder returns an empty handle only when memory is short.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class MessageBuilder {
public:
    static constexpr uint32_t loginDataLen = 128;
    static constexpr uint32_t debugLevelDataLen = 33;
    static constexpr uint32_t nicknameDataLen = 200;
    static constexpr uint32_t ignoreDeviceDataLen = 133;

    // MSG_SERVER_LOGIN: client id at 0 and host name at 64, each at most 63 bytes in a 64-byte field.
    static MessagePtr generateServerLoginMsg(const wxString& clientId, const wxString& hostName);
    // MSG_SERVER_PING: 33 zero bytes but the type.
    static MessagePtr generateServerPingMsg();
    // MSG_CLIENT_PING_ACK: pingTime = `epochSeconds` at data 0.
    static MessagePtr generateClientPingAckMsg(uint32_t epochSeconds);
    // MSG_SET_DEBUG_LEVEL: level at 0, marker in the 32 bytes at 1 (no terminator when it fills them).
    static MessagePtr generateSetDebugLevelMsg(uint8_t level, const wxString& marker);
    // A message without data whose `address` names a device (bind, unbind, time in use, claim, release).
    static MessagePtr generateAddressedMsg(uint8_t type, uint32_t address);
    // A message without data (USB enumeration, list requests, administration request).
    static MessagePtr generateEmptyMsg(uint8_t type);
    // A UTF-8 text message; with `terminate` the data ends with one NUL (dataLen = length + 1).
    static MessagePtr generateTextMsg(uint8_t type, const wxString& text, bool terminate);
    // Opaque bytes copied unchanged (remote execution, administration password).
    static MessagePtr generateBytesMsg(uint8_t type, const unsigned char* bytes, uint32_t length);
    // MSG_SET_DEVICE_NICKNAME (200 bytes).
    static MessagePtr generateSetDeviceNicknameMsg(uint16_t idVendor, uint16_t idProduct, uint32_t address,
                                                    const wxString& nickname, const wxString& deviceSerial);
    // MSG_IGNORE_DEVICE (133 bytes); the serial is written only when `qualifyBySerial`.
    static MessagePtr generateIgnoreDeviceMsg(uint16_t idVendor, uint16_t idProduct, bool qualifyBySerial,
                                               const wxString& deviceSerial);
    // MSG_PORT_POWER: portPowerOn at 0, `address` = the device.
    static MessagePtr generatePortPowerMsg(uint32_t address, bool on);
    // MSG_TOGGLE_NEXLUME: one byte.
    static MessagePtr generateToggleNexlumeMsg(bool on);
    // MSG_CLIENT_MESSAGE: 16-byte target, 16-byte sender, NUL-terminated text.
    static MessagePtr generateClientMessageMsg(const unsigned char* targetId, const unsigned char* senderUuid,
                                                const wxString& text);
    // MSG_SET_DEVICE_PASSWORD: 32 hex digits of `digest` (16 bytes), then `text` without terminator.
    static MessagePtr generateSetDevicePasswordMsg(uint32_t address, const unsigned char* digest,
                                                    const wxString& text);
};
