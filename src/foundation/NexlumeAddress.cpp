/*
 * Checks typed text against the rendezvous address form: a cheap length and character screen
 * first, then for usable addresses a base58 decode of each half into fixed-size id and PIN
 * buffers.
 */
#include "foundation/NexlumeAddress.h"

#include <cstdint>

#include "foundation/Base58.h"

bool NexlumeAddress::isNexlumeAddress(const wxString& text) {
    if (text.length() < 21 || text.length() > 29) return false;
    if (text.find(':') != wxString::npos || text.find('.') != wxString::npos) return false;
    return text.Freq('-') == 1;
}

bool NexlumeAddress::isUsableAddress(const wxString& text, wxString* why) {
    uint8_t id[16];
    uint8_t pin[4];
    const bool usable = isNexlumeAddress(text) && text.IsAscii() &&
                        Base58::decode(text.BeforeFirst('-').ToStdString(), id, sizeof id) &&
                        Base58::decode(text.AfterFirst('-').ToStdString(), pin, sizeof pin);
    if (!usable && why)
        *why = wxString::Format("\"%s\" is not a Nexlume address: an address is the server's id and PIN, "
                                "both in base58, joined by \"-\".",
                                text);
    return usable;
}
