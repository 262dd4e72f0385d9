/*
 * Both copying paths assign the five fields through copyIn, and the copy constructor builds a
 * fresh wxObject base instead of copying the other one's.
 */
#include "gui/HotKeyEntry.h"

HotKeyEntry::HotKeyEntry(bool use, const wxString& server, unsigned int address, int modifiers, int keyCode)
    : use(use), server(server), address(address), modifiers(modifiers), keyCode(keyCode) {}

HotKeyEntry::HotKeyEntry(const HotKeyEntry& other) : wxObject() { copyIn(other); }

HotKeyEntry& HotKeyEntry::operator=(const HotKeyEntry& other) {
    copyIn(other);
    return *this;
}

void HotKeyEntry::copyIn(const HotKeyEntry& other) {
    use = other.use;
    server = other.server;
    address = other.address;
    modifiers = other.modifiers;
    keyCode = other.keyCode;
}
