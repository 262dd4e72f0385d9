// ClientHookPayload: installs or removes one client hook (EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER): the hook's key name
// under "/Events/" and its command ("REMOVE", any case, removes it). The two stay apart from the moment a hook text
// is split at its first "=", so nothing inside a value put into the key can move the split. A value record: the
// sender fills it, the event carries a copy, each receiver copies it out. No locks.
#pragma once

#include <cstdint>

#include <wx/string.h>

class ClientHookPayload {
public:
    ClientHookPayload() = default;
    ClientHookPayload(uint32_t address, uint16_t connectionId, const wxString& name, const wxString& command)
        : address(address), connectionId(connectionId), name(name), command(command) {}

    // Splits "name=command" once, at its first "="; false (fields unchanged) when the text has no "=".
    bool splitFrom(const wxString& text);

    uint32_t address = 0;       // the device the hook text came with; 0 when none
    uint16_t connectionId = 0;  // its connection
    wxString name;              // the key below "/Events/", e.g. "onClientAfterBind.1234.5678"
    wxString command;           // the shell command, or "REMOVE"
};
