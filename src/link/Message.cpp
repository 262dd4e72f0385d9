/*
 * Makes, resizes and frees messages as single C-heap blocks holding a header followed by dataLen
 * payload bytes, owned through MessagePtr, whose deleter calls free. It also moves a message's
 * memory to and from a LargeBlock without copying, so that a pool can take large ones back. It
 * names message types for log lines.
 */
#include "link/Message.h"

#include <cstdlib>

// Every MessagePtr ends here, so each must hold memory from calloc or realloc, as allocate() and
// resize() give.
void MessageDeleter::operator()(MSG_HEADER* message) const { std::free(message); }

MessagePtr Message::allocate(uint8_t type, uint32_t dataLen) {
    // Summed in 64 bits so that a dataLen near 4 GiB cannot wrap. The check bites only where
    // size_t is narrower than 64 bits, and there it gives null rather than a block shorter than
    // asked.
    const uint64_t total = headerSize + uint64_t(dataLen);
    if (total > SIZE_MAX) return nullptr;
    // calloc zeroes the whole block, so the header fields not set below and every payload byte
    // start at zero.
    MessagePtr message(static_cast<MSG_HEADER*>(std::calloc(1, static_cast<size_t>(total))));
    if (!message) return nullptr;
    message->type = type;
    message->dataLen = dataLen;
    return message;
}

// Only the memory is resized: the header's dataLen keeps its old value, and bytes added by growing
// are not zeroed.
bool Message::resize(MessagePtr& message, uint32_t dataLen) {
    const uint64_t total = headerSize + uint64_t(dataLen);
    if (total > SIZE_MAX) return false;
    auto* moved = static_cast<MSG_HEADER*>(std::realloc(message.get(), static_cast<size_t>(total)));
    // On failure realloc leaves the old block in place and the handle is untouched, so the caller
    // still owns the message at its old size.
    if (!moved) return false;
    message.release();  // realloc has freed or kept the old block: the handle takes the new one
    message.reset(moved);
    return true;
}

MessagePtr Message::fromBlock(LargeBlock block) {
    // A block too short to hold a header cannot be read as a message: null is returned.
    if (block.size() < headerSize) return nullptr;  // the handle frees it
    return MessagePtr(static_cast<MSG_HEADER*>(block.release()));
}

// The message's memory passes to the block as it stands. Its header stays at the start, so
// fromBlock() can take it back.
LargeBlock Message::toBlock(MessagePtr message) { return LargeBlock::adopt(message.release()); }

// Gives a name for a log line, as LinkTransmitter's warning for a refused control message does.
// The parameter is an int, so any value read from the wire can be passed.
const char* Message::typeName(int type) {
    switch (type) {
        case MSG_SERVER_LOGIN: return "MSG_SERVER_LOGIN";
        case MSG_SERVER_LOGIN_ACK: return "MSG_SERVER_LOGIN_ACK";
        case MSG_HUB_LOGIN: return "MSG_HUB_LOGIN";
        case MSG_HUB_LOGIN_ACK: return "MSG_HUB_LOGIN_ACK";
        case MSG_HUB_LOGOUT: return "MSG_HUB_LOGOUT";
        case MSG_HUB_LOGOUT_ACK: return "MSG_HUB_LOGOUT_ACK";
        case MSG_DEVICE_UNBIND_ACK: return "MSG_DEVICE_UNBIND_ACK";
        case MSG_USB_ENUM: return "MSG_USB_ENUM";
        case MSG_SERVER_PING: return "MSG_SERVER_PING";
        case MSG_SERVER_PING_ACK: return "MSG_SERVER_PING_ACK";
        case MSG_CLIENT_PING: return "MSG_CLIENT_PING";
        case MSG_CTRL_TRANSFER: return "MSG_CTRL_TRANSFER";
        case MSG_CTRL_TRANSFER_ACK: return "MSG_CTRL_TRANSFER_ACK";
        case MSG_CLIENT_PING_ACK: return "MSG_CLIENT_PING_ACK";
        case MSG_DEVICE_INFO: return "MSG_DEVICE_INFO";
        case MSG_DRIVER_REQUEST_18: return "MSG_DRIVER_REQUEST_18";
        case MSG_DRIVER_REPLY_19: return "MSG_DRIVER_REPLY_19";
        case MSG_DRIVER_REQUEST_20: return "MSG_DRIVER_REQUEST_20";
        case MSG_DRIVER_REPLY_21: return "MSG_DRIVER_REPLY_21";
        case MSG_RESET_PORT: return "MSG_RESET_PORT";
        case MSG_RESET_PORT_ACK: return "MSG_RESET_PORT_ACK";
        case MSG_SERVER_MESSAGE: return "MSG_SERVER_MESSAGE";
        case MSG_BIND_DEVICE: return "MSG_BIND_DEVICE";
        case MSG_CLEAR_HALT: return "MSG_CLEAR_HALT";
        case MSG_CLEAR_HALT_ACK: return "MSG_CLEAR_HALT_ACK";
        case MSG_RESET_EP: return "MSG_RESET_EP";
        case MSG_RESET_EP_ACK: return "MSG_RESET_EP_ACK";
        case MSG_ABORT_EP: return "MSG_ABORT_EP";
        case MSG_ABORT_EP_ACK: return "MSG_ABORT_EP_ACK";
        case MSG_DRIVER_REPLY_32: return "MSG_DRIVER_REPLY_32";
        case MSG_DRIVER_REQUEST_33: return "MSG_DRIVER_REQUEST_33";
        case MSG_DRIVER_REPLY_34: return "MSG_DRIVER_REPLY_34";
        case MSG_UNBIND_DEVICE: return "MSG_UNBIND_DEVICE";
        case MSG_ISO_TRANSFER: return "MSG_ISO_TRANSFER";
        case MSG_ISO_TRANSFER_ACK: return "MSG_ISO_TRANSFER_ACK";
        case MSG_REMOVE_CONNECTION: return "MSG_REMOVE_CONNECTION";
        case MSG_DEVICE_BIND_ACK: return "MSG_DEVICE_BIND_ACK";
        case MSG_RENAME_SERVER: return "MSG_RENAME_SERVER";
        case MSG_SERVER_CONFIG_CHANGE: return "MSG_SERVER_CONFIG_CHANGE";
        case MSG_SET_DEVICE_NICKNAME: return "MSG_SET_DEVICE_NICKNAME";
        case MSG_CLIENT_MESSAGE: return "MSG_CLIENT_MESSAGE";
        case MSG_SET_DEBUG_LEVEL: return "MSG_SET_DEBUG_LEVEL";
        case MSG_SET_CUSTOM_EVENT_HANDLER: return "MSG_SET_CUSTOM_EVENT_HANDLER";
        case MSG_PORT_POWER: return "MSG_PORT_POWER";
        case MSG_PORT_POWER_ACK: return "MSG_PORT_POWER_ACK";
        case MSG_RESET_EP_CLEAR_HALT: return "MSG_RESET_EP_CLEAR_HALT";
        case MSG_RESET_PORT_WITH_SELECT: return "MSG_RESET_PORT_WITH_SELECT";
        case MSG_DRIVER_COMMAND: return "MSG_DRIVER_COMMAND";
        case MSG_ADDRESS_ASSIGNED: return "MSG_ADDRESS_ASSIGNED";
        case MSG_SERVER_ADMIN_REQUEST: return "MSG_SERVER_ADMIN_REQUEST";
        case MSG_SERVER_ADMIN_REQUEST_ACK: return "MSG_SERVER_ADMIN_REQUEST_ACK";
        case MSG_REMOTE_EXEC_REQUEST: return "MSG_REMOTE_EXEC_REQUEST";
        case MSG_REMOTE_EXEC_RESPONSE: return "MSG_REMOTE_EXEC_RESPONSE";
        case MSG_DRIVER_REQUEST_59: return "MSG_DRIVER_REQUEST_59";
        case MSG_DRIVER_REPLY_60: return "MSG_DRIVER_REPLY_60";
        case MSG_IGNORE_DEVICE: return "MSG_IGNORE_DEVICE";
        case MSG_ADD_REVERSE_CLIENT: return "MSG_ADD_REVERSE_CLIENT";
        case MSG_REMOVE_REVERSE_CLIENT: return "MSG_REMOVE_REVERSE_CLIENT";
        case MSG_LIST_REVERSE_CLIENTS: return "MSG_LIST_REVERSE_CLIENTS";
        case MSG_LIST_REVERSE_CLIENTS_ACK: return "MSG_LIST_REVERSE_CLIENTS_ACK";
        case MSG_SET_DEVICE_PASSWORD: return "MSG_SET_DEVICE_PASSWORD";
        case MSG_SET_DEVICE_PASSWORD_ACK: return "MSG_SET_DEVICE_PASSWORD_ACK";
        case MSG_SET_ADMIN_PASSWORD: return "MSG_SET_ADMIN_PASSWORD";
        case MSG_DRIVER_REQUEST_70: return "MSG_DRIVER_REQUEST_70";
        case MSG_DRIVER_REPLY_71: return "MSG_DRIVER_REPLY_71";
        case MSG_DRIVER_REQUEST_72: return "MSG_DRIVER_REQUEST_72";
        case MSG_DRIVER_REPLY_73: return "MSG_DRIVER_REPLY_73";
        case MSG_DRIVER_REQUEST_74: return "MSG_DRIVER_REQUEST_74";
        case MSG_TOGGLE_NEXLUME: return "MSG_TOGGLE_NEXLUME";
        case MSG_ISO_TRANSFER_V2_ACK: return "MSG_ISO_TRANSFER_V2_ACK";
        case MSG_ISO_TRANSFER_V2: return "MSG_ISO_TRANSFER_V2";
        case MSG_LIST_IGNORED_DEVICES: return "MSG_LIST_IGNORED_DEVICES";
        case MSG_LIST_IGNORED_DEVICES_ACK: return "MSG_LIST_IGNORED_DEVICES_ACK";
        case MSG_UNIGNORE_DEVICE: return "MSG_UNIGNORE_DEVICE";
        case MSG_GET_TIME_IN_USE: return "MSG_GET_TIME_IN_USE";
        case MSG_GET_TIME_IN_USE_ACK: return "MSG_GET_TIME_IN_USE_ACK";
        case MSG_CLAIM_PORT: return "MSG_CLAIM_PORT";
        case MSG_RELEASE_PORT: return "MSG_RELEASE_PORT";
        // Any type outside the cases above gets this one name, so two unknown types read alike in
        // a log.
        default: return "MSG_UNKNOWN";
    }
}
