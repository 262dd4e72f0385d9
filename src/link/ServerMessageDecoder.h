// ServerMessageDecoder: turns the server's notices and answers into the records that travel on the bus.
//
// Every decoder checks the message's dataLen against the layout's minimum before it reads a field and
// reads every text with a bound (up to its first NUL or the end of its field or of the data; no NUL is
// needed). A decoder returns false, leaving its output untouched, when the message is shorter than its
// layout; the caller logs and drops such a message. Pure: no I/O, no state; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

#include "link/Message.h"
#include "link/PeerIdentity.h"

class DeviceEvent;
class ServerConfigChangedEvent;

class ServerMessageDecoder {
public:
    // Result codes of BindAckEvent.
    enum BindResult : int32_t {
        BIND_RESULT_SUCCESS = 0,
        BIND_RESULT_ERROR = 1,
        BIND_RESULT_NOT_AUTHORIZED = 4,
        BIND_RESULT_PASSWORD_REQUIRED = 6,
        BIND_RESULT_WRONG_PASSWORD = 7,
    };
    // The server's bindResult values with a meaning of their own.
    static constexpr int32_t serverBound = 1;
    static constexpr int32_t serverTryAgain = -6;

    static constexpr uint32_t resultLength = 4;          // bind, unbind and port power answers
    static constexpr uint32_t timeInUseLength = 8;       // MSG_GET_TIME_IN_USE_ACK
    static constexpr uint32_t clientMessageTextAt = 32;  // MSG_CLIENT_MESSAGE: 16 + 16 bytes of ids
    static constexpr uint32_t clientMessageLength = 33;  // the ids and at least the terminator
    static constexpr uint32_t textLength = 1;            // keys and lists: at least the terminator

    // MSG_DEVICE_INFO -> DeviceEvent: the record's fields (optional ones as far as dataLen reaches) and
    // the connection's id, serial, name, interface name and uuid from `peer`.
    static bool decodeDeviceInfo(const MSG_HEADER* message, const PeerIdentity& peer, DeviceEvent* out);
    // MSG_SERVER_CONFIG_CHANGE -> ServerConfigChangedEvent; fields the message does not reach stay
    // false, zero or empty.
    static bool decodeServerConfig(const MSG_HEADER* message, uint16_t connectionId, ServerConfigChangedEvent* out);
    // The signed 32-bit result at data 0 (bindResult, unbindResult, powerResult).
    static bool readResult(const MSG_HEADER* message, int32_t* out);
    // The signed 64-bit timeInUse at data 0.
    static bool readTimeInUse(const MSG_HEADER* message, int64_t* out);
    // The text of the whole data up to its first NUL (server message key, list answers).
    static bool readText(const MSG_HEADER* message, wxString* out);
    // The same text as UTF-8 bytes (MessageFields::utf8FromBytes): a long list is not made wide.
    static bool readTextUtf8(const MSG_HEADER* message, std::string* out);
    // The text of a MSG_CLIENT_MESSAGE (from data 32 up to its first NUL or the end of the data).
    static bool readClientMessageText(const MSG_HEADER* message, wxString* out);

    // BindAckEvent result for a server bindResult other than -6: 1 -> 0, -1 -> 1, -7 -> 6, -8 -> 7,
    // every other value -> 4.
    static int32_t mapBindResult(int32_t bindResult);
    // The user-visible form of a server notice: "<text> (<host>:<port>)".
    static wxString serverNoticeText(const wxString& translated, const wxString& host, int port);
};
