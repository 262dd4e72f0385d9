/*
 * Converts between wxString and UTF-8 by hand. fromWxInto takes each character as a code point,
 * refuses surrogates and values beyond U+10FFFF, and encodes the rest with appendUtf8. toWx
 * decodes one sequence at a time with decodeOne and gives the empty text at the first malformed
 * one. isScalar applies the same range rule in both directions.
 */
#include "Utf8Text.h"

#include <cstdint>

namespace {
void appendUtf8(std::string& out, uint32_t code) {
    // Example: U+00E9 is below 0x800, so it takes two bytes, 0xC0|(0xE9>>6) = 0xC3 and
    // 0x80|(0xE9&0x3F) = 0xA9.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isScalar(uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// Decodes one sequence at `p`; returns its length (1 to 4) and the code point, or 0 when malformed.
int decodeOne(const unsigned char* p, uint32_t& code) {
    const unsigned char lead = p[0];
    int length;
    uint32_t minimum;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
        code = (code << 6) | (p[i] & 0x3F);
    }
    // This rejects overlong forms: the bytes C0 80 decode to 0, but a two-byte form needs at least
    // 0x80.
    if (code < minimum || !isScalar(code)) return 0;
    return length;
}
}  // namespace

std::string Utf8Text::fromWx(const wxString& text) {
    std::string out;
    // fromWxInto leaves partial bytes in `out` when it fails, so they are discarded here.
    if (!fromWxInto(text, &out)) out.clear();
    return out;
}

bool Utf8Text::fromWxInto(const wxString& text, std::string* out) {
    out->clear();
    const size_t length = text.length();
    out->reserve(length);
    // The returned buffer is kept in a named variable so that the pointer taken below stays valid
    // for the whole loop.
    const auto& wide = text.wc_str();  // the text's own characters where wxString holds wide ones
    const wchar_t* characters = wide;
    for (size_t i = 0; i < length; ++i) {
        // Each wchar_t is taken as a whole code point. Where wchar_t is 16 bits, a surrogate unit
        // fails isScalar and the conversion returns false.
        const uint32_t code = uint32_t(characters[i]);
        if (code < 0x80) {
            out->push_back(char(code));
            continue;
        }
        if (!isScalar(code)) return false;
        appendUtf8(*out, code);
    }
    return true;
}

wxString Utf8Text::toWx(const char* utf8) {
    if (!utf8) return wxString();
    std::wstring wide;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t code = 0;
        const int length = decodeOne(p, code);
        // A single bad sequence empties the whole result; it is not skipped.
        if (length == 0) return wxString();
        wide += wchar_t(code);
        p += length;
    }
    return wxString(wide);
}
