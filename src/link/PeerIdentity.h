// PeerIdentity: what the protocol side knows of its server connection at one moment: the connection id,
// the server's serial, name and interface name, the connection's uuid, the transport's host and port, the
// server version of the login answer and whether the server supports USB Attached SCSI.
// A value record (a snapshot): copies are independent and may be read on any thread. No locks.
#pragma once

#include <array>
#include <cstdint>

#include <wx/string.h>

struct PeerIdentity {
    uint16_t connectionId = 0;
    wxString serverSerial;
    wxString serverName;
    wxString serverInterfaceName;
    std::array<uint8_t, 16> uuid{};
    wxString host;
    int port = 0;
    uint8_t serverMajor = 0;
    uint8_t serverMinor = 0;
    uint8_t serverRevision = 0;
    bool uasSupported = false;
};
