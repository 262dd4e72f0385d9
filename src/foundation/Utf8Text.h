// Utf8Text: strict conversion between wxString and UTF-8 bytes for the XML forms of records.
// Pure functions, thread-safe.
#pragma once

#include <string>

#include <wx/string.h>

class Utf8Text {
public:
    // UTF-8 bytes of `text`; empty when the text holds a value that is no Unicode scalar value
    // (a surrogate or a number beyond U+10FFFF), so such a text is written as an empty value.
    static std::string fromWx(const wxString& text);
    // The same bytes in `out`, which is replaced (its room is reused); false, leaving `out` with an
    // unspecified prefix, where fromWx gives the empty text for an unconvertible one.
    static bool fromWxInto(const wxString& text, std::string* out);

    // The text that the zero-terminated UTF-8 bytes denote; empty for nullptr and for bytes that are not
    // valid UTF-8 (bad lead or continuation bytes, overlong forms, surrogates, values beyond U+10FFFF,
    // a sequence cut short).
    static wxString toWx(const char* utf8);
};
