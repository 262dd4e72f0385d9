/*
 * Encodes and decodes message fields byte by byte in little-endian order, whatever the host order.
 * It also converts between wxString and fixed-width UTF-8 fields, falling back to Latin-1 when the
 * bytes are not valid UTF-8.
 */
#include "link/MessageFields.h"

#include <cstring>

#include <wx/strconv.h>

// Low byte first: the bytes 34 12 read as 0x1234.
uint16_t MessageFields::readU16(const unsigned char* at) { return uint16_t(at[0] | (at[1] << 8)); }

uint32_t MessageFields::readU32(const unsigned char* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

uint64_t MessageFields::readU64(const unsigned char* at) {
    return uint64_t(readU32(at)) | (uint64_t(readU32(at + 4)) << 32);
}

void MessageFields::writeU16(unsigned char* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void MessageFields::writeU32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

wxString MessageFields::textFromBytes(const unsigned char* at, size_t length) {
    if (length == 0) return wxString();
    const char* bytes = reinterpret_cast<const char*>(at);
    wxString text = wxString::FromUTF8(bytes, length);
    // FromUTF8 gives an empty string for invalid input. Since length is nonzero here, an empty
    // result means the bytes were not UTF-8, and Latin-1 then maps every byte to a character.
    if (text.empty()) text = wxString(bytes, wxConvISO8859_1, length);
    return text;
}

std::string MessageFields::utf8FromBytes(const unsigned char* at, size_t length) {
    const char* bytes = reinterpret_cast<const char*>(at);
    // The check wxString::FromUTF8 (textFromBytes) makes, counting only (no wide text is made).
    if (length == 0 || wxMBConvUTF8().ToWChar(nullptr, 0, bytes, length) != wxCONV_FAILED)
        return std::string(bytes, length);
    std::string utf8;
    utf8.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = at[i];
        if (byte < 0x80) {
            utf8.push_back(char(byte));
        } else {
            // A Latin-1 byte takes its two-byte UTF-8 form, so 0xE9 becomes C3 A9.
            utf8.push_back(char(0xC0 | (byte >> 6)));
            utf8.push_back(char(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

wxString MessageFields::readFixedText(const unsigned char* field, size_t width) {
    const void* nul = std::memchr(field, 0, width);
    size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - field) : width;
    return textFromBytes(field, length);
}

size_t MessageFields::utf8Prefix(const char* utf8, size_t length, size_t limit) {
    if (length <= limit) return length;
    // Here cut < length, so utf8[cut] is in range. For example, C3 A9 with limit 1 steps back to
    // 0, dropping the whole character.
    size_t cut = limit;
    // Step back over continuation bytes (10xxxxxx) so the character that starts at `cut` is not split.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

size_t MessageFields::writeFixedText(unsigned char* field, size_t width, const wxString& text) {
    if (width == 0) return 0;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // Using width - 1 leaves room for at least one NUL, and the memset clears the rest so old
    // bytes never trail the text.
    size_t n = utf8Prefix(utf8.data(), utf8.length(), width - 1);
    std::memcpy(field, utf8.data(), n);
    std::memset(field + n, 0, width - n);
    return n;
}

size_t MessageFields::writeFixedBytes(unsigned char* field, size_t width, const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // Unlike writeFixedText, this may fill the whole width and does not look for a character
    // boundary at the cut.
    size_t n = utf8.length() < width ? utf8.length() : width;
    std::memcpy(field, utf8.data(), n);
    std::memset(field + n, 0, width - n);
    return n;
}
