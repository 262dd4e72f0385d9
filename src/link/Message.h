// MSG_HEADER and the message types of the server and kernel-driver protocols.
//
// A message is one heap block of exactly 33 + dataLen bytes: the packed little-endian header followed by
// its data. Blocks come from Message::allocate (zero-filled, malloc family) in their owning handle,
// MessagePtr, which frees them; a block changes size only through Message::resize. Every signature that
// passes a message on takes or gives a MessagePtr; one that only reads takes a MSG_HEADER reference or
// pointer, which owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/LargeBlock.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the message header is little-endian in memory");

#pragma pack(push, 1)
struct MSG_HEADER {
    uint8_t type;
    uint32_t usbParam1;
    uint32_t usbParam2;
    uint32_t usbParam3;
    uint32_t usbParam4;
    uint64_t usbContext;
    uint32_t address;
    uint32_t dataLen;
};
#pragma pack(pop)

static_assert(sizeof(MSG_HEADER) == 33, "MSG_HEADER is 33 packed bytes");

enum MessageType : uint8_t {
    MSG_SERVER_LOGIN = 0,
    MSG_SERVER_LOGIN_ACK = 1,
    MSG_HUB_LOGIN = 3,
    MSG_HUB_LOGIN_ACK = 4,
    MSG_HUB_LOGOUT = 5,
    MSG_HUB_LOGOUT_ACK = 6,
    MSG_DEVICE_UNBIND_ACK = 7,
    MSG_USB_ENUM = 9,
    MSG_SERVER_PING = 10,
    MSG_SERVER_PING_ACK = 11,
    MSG_CLIENT_PING = 12,
    MSG_CTRL_TRANSFER = 13,
    MSG_CTRL_TRANSFER_ACK = 14,
    MSG_CLIENT_PING_ACK = 15,
    MSG_DEVICE_INFO = 16,
    MSG_DRIVER_REQUEST_18 = 18,
    MSG_DRIVER_REPLY_19 = 19,
    MSG_DRIVER_REQUEST_20 = 20,
    MSG_DRIVER_REPLY_21 = 21,
    MSG_RESET_PORT = 22,
    MSG_RESET_PORT_ACK = 23,
    MSG_SERVER_MESSAGE = 24,
    MSG_BIND_DEVICE = 25,
    MSG_CLEAR_HALT = 26,
    MSG_CLEAR_HALT_ACK = 27,
    MSG_RESET_EP = 28,
    MSG_RESET_EP_ACK = 29,
    MSG_ABORT_EP = 30,
    MSG_ABORT_EP_ACK = 31,
    MSG_DRIVER_REPLY_32 = 32,
    MSG_DRIVER_REQUEST_33 = 33,
    MSG_DRIVER_REPLY_34 = 34,
    MSG_UNBIND_DEVICE = 35,
    MSG_ISO_TRANSFER = 36,
    MSG_ISO_TRANSFER_ACK = 37,
    MSG_REMOVE_CONNECTION = 38,
    MSG_DEVICE_BIND_ACK = 39,
    MSG_RENAME_SERVER = 40,
    MSG_SERVER_CONFIG_CHANGE = 41,
    MSG_SET_DEVICE_NICKNAME = 42,
    MSG_CLIENT_MESSAGE = 45,
    MSG_SET_DEBUG_LEVEL = 46,
    MSG_SET_CUSTOM_EVENT_HANDLER = 47,
    MSG_PORT_POWER = 48,
    MSG_PORT_POWER_ACK = 49,
    MSG_RESET_EP_CLEAR_HALT = 50,
    MSG_RESET_PORT_WITH_SELECT = 51,
    MSG_DRIVER_COMMAND = 52,
    MSG_ADDRESS_ASSIGNED = 53,
    MSG_SERVER_ADMIN_REQUEST = 54,
    MSG_SERVER_ADMIN_REQUEST_ACK = 55,
    MSG_REMOTE_EXEC_REQUEST = 56,
    MSG_REMOTE_EXEC_RESPONSE = 57,
    MSG_DRIVER_REQUEST_59 = 59,
    MSG_DRIVER_REPLY_60 = 60,
    MSG_IGNORE_DEVICE = 61,
    MSG_ADD_REVERSE_CLIENT = 62,
    MSG_REMOVE_REVERSE_CLIENT = 63,
    MSG_LIST_REVERSE_CLIENTS = 64,
    MSG_LIST_REVERSE_CLIENTS_ACK = 65,
    MSG_SET_DEVICE_PASSWORD = 66,
    MSG_SET_DEVICE_PASSWORD_ACK = 67,
    MSG_SET_ADMIN_PASSWORD = 69,
    MSG_DRIVER_REQUEST_70 = 70,
    MSG_DRIVER_REPLY_71 = 71,
    MSG_DRIVER_REQUEST_72 = 72,
    MSG_DRIVER_REPLY_73 = 73,
    MSG_DRIVER_REQUEST_74 = 74,
    MSG_TOGGLE_NEXLUME = 75,
    MSG_ISO_TRANSFER_V2_ACK = 76,
    MSG_ISO_TRANSFER_V2 = 77,
    MSG_LIST_IGNORED_DEVICES = 78,
    MSG_LIST_IGNORED_DEVICES_ACK = 79,
    MSG_UNIGNORE_DEVICE = 80,
    MSG_GET_TIME_IN_USE = 81,
    MSG_GET_TIME_IN_USE_ACK = 82,
    MSG_CLAIM_PORT = 83,
    MSG_RELEASE_PORT = 84,
};

struct MessageDeleter {
    void operator()(MSG_HEADER* message) const;
};
// The owning handle of a message: the one way a message is held and handed on.
using MessagePtr = std::unique_ptr<MSG_HEADER, MessageDeleter>;

class Message {
public:
    static constexpr uint32_t headerSize = sizeof(MSG_HEADER);

    // A new zero-filled message of type `type` with `dataLen` data bytes; empty when memory is short or
    // the size does not fit 32 bits.
    static MessagePtr allocate(uint8_t type, uint32_t dataLen);
    // Gives `message` room for `dataLen` data bytes (what it held stays, bytes added are not cleared; its
    // header is unchanged). False when memory is short: `message` is unchanged then.
    static bool resize(MessagePtr& message, uint32_t dataLen);
    // The hand-overs between a message and a large block, without copying (both are of the malloc family).
    // fromBlock: the message whose header and data are (or will be written) at the block's front; the block
    // must hold at least 33 + its dataLen bytes once written. Empty for a block under a header's size.
    static MessagePtr fromBlock(LargeBlock block);
    // toBlock: the block that `message` was, with all the bytes the heap gave it; empty for an empty message.
    static LargeBlock toBlock(MessagePtr message);
    // 33 + dataLen as a 64-bit number (never overflows).
    static uint64_t totalSize(const MSG_HEADER* message) { return headerSize + uint64_t(message->dataLen); }
    static uint64_t totalSize(const MessagePtr& message) { return totalSize(message.get()); }
    // Pointer to the first data byte.
    static unsigned char* data(MSG_HEADER* message) { return reinterpret_cast<unsigned char*>(message) + headerSize; }
    static const unsigned char* data(const MSG_HEADER* message) {
        return reinterpret_cast<const unsigned char*>(message) + headerSize;
    }
    static unsigned char* data(const MessagePtr& message) { return data(message.get()); }
    // "MSG_SERVER_LOGIN" etc.; "MSG_UNKNOWN" for a number without a name.
    static const char* typeName(int type);
};
