// ServerConfigChangedEvent: a server's configuration record changed (name, rendezvous settings).
// EVT_SERVER_CONFIG_CHANGE. A value record: the sender fills it, the event carries a copy, each receiver copies it
// out. No locks.
#pragma once

#include <array>
#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class ServerConfigChangedEvent : public wxObject {
public:
    ServerConfigChangedEvent() = default;
    // The flags are true for any non-zero argument. `nexlumeId` and `nexlumePin` point at 16 and 4 bytes,
    // which are copied; a null pointer leaves that field zero.
    ServerConfigChangedEvent(uint16_t connectionId, const wxString& serverName, const wxString& serverSerial,
                             int nexlumeAvailable, int nexlumeEnabled, const uint8_t* nexlumeId,
                             const uint8_t* nexlumePin, int8_t nexlumeAuthorized);


    uint16_t connectionId = 0;            // the connection of the server whose configuration changed
    wxString serverName;                  // the server's (new) name
    wxString serverSerial;                // the server's serial
    bool nexlumeAvailable = false;        // the server offers the rendezvous feature
    bool nexlumeEnabled = false;          // the rendezvous feature is switched on at the server
    std::array<uint8_t, 16> nexlumeId{};  // the server's rendezvous identifier
    std::array<uint8_t, 4> nexlumePin{};  // the server's rendezvous PIN
    int8_t nexlumeAuthorized = 0;         // authorisation state of the rendezvous listing, as reported
};
