// ServerConfigRecord: a MSG_SERVER_CONFIG_CHANGE (type 41) as the client reads it.
//
// parse() needs the fixed part (169 bytes); the rendezvous fields are read only when dataLen reaches past
// them and otherwise stay false, zero or empty. Pure; no I/O.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class ServerConfigRecord {
public:
    static constexpr uint32_t fixedLength = 169;

    // Returns false (leaving `out` untouched) for another type or data shorter than the fixed part.
    static bool parse(const MSG_HEADER* message, ServerConfigRecord* out);

    wxString serverName;
    wxString serverSerial;
    bool nexlumeAvailable = false;        // dataLen >= 187
    bool nexlumeEnabled = false;          // dataLen >= 187
    unsigned char nexlumeId[16] = {};     // dataLen >= 187
    unsigned char nexlumePin[4] = {};     // dataLen >= 192
    int8_t nexlumeAuthorized = 0;         // dataLen >= 192
};
