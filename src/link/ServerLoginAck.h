// ServerLoginAck: the fields of a MSG_SERVER_LOGIN_ACK (type 1) as the client reads them.
//
// parse() never reads past dataLen: the fixed part (187 bytes) must be present, every later field is read
// only when dataLen reaches past it and otherwise keeps its default. Pure; no I/O.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class ServerLoginAck {
public:
    static constexpr uint32_t fixedLength = 187;
    static constexpr uint8_t supportedProtocolVersion = 8;

    // Fills `out` from `message`. Returns false (and leaves `out` untouched) when the message is not of
    // type 1 or its data is shorter than the fixed part.
    static bool parse(const MSG_HEADER* message, ServerLoginAck* out);

    uint8_t protocolVersion = 0;
    wxString serverName;  // empty when the server sent none
    wxString serverSerial;
    unsigned char uuid[16] = {};
    uint8_t serverMajor = 0, serverMinor = 0, serverRevision = 0;

    bool hasRemoteAdmin = false;  // dataLen >= 188
    bool remoteAdmin = false;
    bool hasHostname = false;  // dataLen >= 444
    wxString hostname;
    bool hasInterfaceName = false;  // dataLen >= 700
    wxString interfaceName;
    bool hasNexlume = false;  // dataLen >= 718
    bool nexlumeAvailable = false;
    bool nexlumeEnabled = false;
    unsigned char nexlumeId[16] = {};
    bool hasNexlumePin = false;  // dataLen >= 723
    unsigned char nexlumePin[4] = {};
    int8_t nexlumeAuthorized = 0;
    bool hasUasSupported = false;  // dataLen >= 724
    bool uasSupported = false;
};
