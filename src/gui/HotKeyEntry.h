// HotKeyEntry: one element of the stored hot-key list: the use (or stop-using) key combination of one
// device, identified by its server's serial and its address. A value record; main thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class HotKeyEntry : public wxObject {
public:
    // Modifier bits.
    static constexpr int ALT = 1, CTRL = 2, SHIFT = 4, WIN = 8;

    HotKeyEntry(bool use, const wxString& server, unsigned int address, int modifiers, int keyCode);
    HotKeyEntry(const HotKeyEntry& other);
    HotKeyEntry& operator=(const HotKeyEntry& other);
    ~HotKeyEntry() override = default;

    // Assigns all five fields of `other` (safe on itself).
    void copyIn(const HotKeyEntry& other);

    bool use = true;        // true: the use combination; false: the stop-using combination
    wxString server;        // serial of the device's server
    uint32_t address = 0;   // the device's address on that server
    int modifiers = 0;      // modifier bits
    int keyCode = 0;        // the key: 48 to 57 for the digits 0 to 9
};
