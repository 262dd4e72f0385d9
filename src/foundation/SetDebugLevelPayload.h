// SetDebugLevelPayload: switches debug logging of the kernel driver (6) or a server (7).
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class SetDebugLevelPayload : public wxObject {
public:
    SetDebugLevelPayload() = default;
    SetDebugLevelPayload(uint8_t level, const wxString& marker);


    uint8_t level = 0;  // 1: debug logging on; 0: off
    wxString marker;    // UTC microseconds at which debug mode was last switched on, as decimal text
};
