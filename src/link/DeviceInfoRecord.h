// DeviceInfoRecord: one MSG_DEVICE_INFO (type 16) record as the client reads it.
//
// parse() needs the fixed part (226 bytes); later fields are read only when dataLen reaches past them and
// otherwise stay empty, zero or false. Pure; no I/O.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class DeviceInfoRecord {
public:
    static constexpr uint32_t fixedLength = 226;

    // Returns false (leaving `out` untouched) for another type or data shorter than the fixed part.
    static bool parse(const MSG_HEADER* message, DeviceInfoRecord* out);

    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    wxString vendor;
    wxString product;
    uint32_t address = 0;
    uint8_t deviceFlags = 0;  // state = deviceFlags & DeviceStateBits::stateMask
    unsigned char boundConnectionUUID[16] = {};
    unsigned char boundConnectionIp[4] = {};
    wxString nickname;
    uint8_t numConfigurations = 0;
    uint8_t numInterfacesInFirstConfiguration = 0;
    uint8_t firstInterfaceClass = 0;
    uint8_t firstInterfaceSubClass = 0;
    uint8_t firstInterfaceProtocol = 0;
    wxString clientId;                          // dataLen >= 290
    unsigned char boundConnectionIp6[16] = {};  // dataLen >= 306
    wxString deviceSerial;                      // dataLen >= 434
    wxString boundClientHostname;               // dataLen >= 498
    bool hideClientInfo = false;                // dataLen >= 499
};
