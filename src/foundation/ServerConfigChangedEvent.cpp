/*
 * Builds the server configuration record: the two int flags become bools, and the rendezvous
 * identifier and PIN are copied byte for byte into fixed arrays.
 */
#include "ServerConfigChangedEvent.h"

#include <cstring>

ServerConfigChangedEvent::ServerConfigChangedEvent(uint16_t connectionId, const wxString& serverName,
                                                   const wxString& serverSerial, int nexlumeAvailable,
                                                   int nexlumeEnabled, const uint8_t* nexlumeId,
                                                   const uint8_t* nexlumePin, int8_t nexlumeAuthorized)
    : connectionId(connectionId),
      serverName(serverName),
      serverSerial(serverSerial),
      nexlumeAvailable(nexlumeAvailable != 0),
      nexlumeEnabled(nexlumeEnabled != 0),
      nexlumeAuthorized(nexlumeAuthorized) {
    // Copies exactly 16 bytes, the array's size, whatever the source holds; this-> names the
    // member that the same-named parameter hides.
    if (nexlumeId) std::memcpy(this->nexlumeId.data(), nexlumeId, this->nexlumeId.size());
    // Exactly 4 bytes for the PIN; a null pointer keeps the zero-filled default.
    if (nexlumePin) std::memcpy(this->nexlumePin.data(), nexlumePin, this->nexlumePin.size());
}

