// LogLineText: makes one log record one line. Texts that reach the log come from requests, servers and
// files; a control character in them (a line feed above all) could otherwise start what reads as a
// record of its own. Each control character is written as an escape: "\n", "\r", "\t", or "\xHH".
// A name that others may choose (a host or label of the manual list, which other users may fill) is cut to
// a length a name can have, so that a line about it stays a line.
// Stateless; any thread; no I/O.
#pragma once

#include <wx/string.h>

class LogLineText {
public:
    // A host name has at most 253 characters; a longer text is no name a line needs in full.
    static constexpr size_t maxNameChars = 253;

    // `text` with every control character (below 0x20, 0x7f, and the C1 range 0x80-0x9f) escaped.
    static wxString escaped(const wxString& text);
    // `name` as a line shows it: whole up to maxNameChars characters, else its first maxNameChars followed by
    // "... (<n> characters)".
    static wxString name(const wxString& name);
};
