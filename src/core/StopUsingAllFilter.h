// StopUsingAllFilter: the optional server filter of "stop using all devices": empty (every server), a
// rendezvous address "<id>-<pin>" (base58 id of 16 bytes and PIN of 4 bytes, compared with the server's),
// "host:port" (host compared exactly, port as a complete decimal number) or a bare host (ignoring case).
//
// Pure functions; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

class ConnectionEvent;

class StopUsingAllFilter {
public:
    static bool matches(const wxString& filter, const ConnectionEvent& connection);
    // Decodes base58 (Bitcoin alphabet) into exactly `length` bytes, big-endian, zero-padded in front.
    // False for an empty text, a character outside the alphabet or a value that does not fit.
    static bool decodeBase58(const wxString& text, uint8_t* out, size_t length);
};
