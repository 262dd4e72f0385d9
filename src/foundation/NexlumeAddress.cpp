#include "foundation/NexlumeAddress.h"

bool NexlumeAddress::isNexlumeAddress(const wxString& text) {
    if (text.length() < 21 || text.length() > 29) return false;
    if (text.find(':') != wxString::npos || text.find('.') != wxString::npos) return false;
    return text.Freq('-') == 1;
}
