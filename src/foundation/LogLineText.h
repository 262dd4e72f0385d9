// LogLineText: makes one log record one line. Texts that reach the log come from requests, servers and
// files; a control character in them (a line feed above all) could otherwise start what reads as a
// record of its own. Each control character is written as an escape: "\n", "\r", "\t", or "\xHH".
// Stateless; any thread; no I/O.
#pragma once

#include <wx/string.h>

class LogLineText {
public:
    // `text` with every control character (below 0x20, 0x7f, and the C1 range 0x80-0x9f) escaped.
    static wxString escaped(const wxString& text);
};
