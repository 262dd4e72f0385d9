// TextScan: the two readings of plain text that the small parsers share: trimming white space and reading
// a decimal number the way strtol does.
//
// Threading: any thread (no state).
#pragma once

#include <wx/string.h>

class TextScan {
public:
    TextScan() = delete;

    // `text` without the blanks (space, tab, line ends, vertical tab, form feed) at either end.
    static wxString trimmed(const wxString& text);

    // Reads a signed decimal number the way strtol does: leading white space and a sign accepted, digits
    // up to the first other character, 0 when there are none; saturates instead of overflowing.
    static long long readDecimal(const wxString& text);
};
