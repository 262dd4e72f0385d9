/*
 * Packs three bytes into 24 bits and splits them into four 6-bit alphabet indexes, or the reverse.
 * encodeInto pads a short last group with '='. decodeInto steps through the text four characters
 * at a time: decodeGroup validates each group and reports how many bytes it holds, and the loop
 * stops at the first group that is bad, padded or too big for the field.
 */
#include "Base64Field.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for anything else, '=' and NUL included; decodeGroup uses that -1 to find the padding
// positions.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Reads one four-character group at `p` into `out`; returns the number of bytes (1 to 3) or 0 when the
// group is malformed or incomplete.
size_t decodeGroup(const char* p, uint8_t out[3]) {
    int v[4];
    for (int i = 0; i < 4; ++i) {
        // A NUL inside the group means a short final group; returning at once also keeps reads
        // from going past the terminator.
        if (p[i] == '\0') return 0;
        v[i] = sextet(p[i]);
    }
    if (v[0] < 0 || v[1] < 0) return 0;
    size_t count = 3;
    if (v[2] < 0) {
        // A non-digit in the third place needs "==": "QQ==" gives bits 0x410000 and one byte,
        // 0x41.
        if (p[2] != '=' || p[3] != '=') return 0;
        count = 1;
    } else if (v[3] < 0) {
        if (p[3] != '=') return 0;
        count = 2;
    }
    // Padding places add zero bits; all three bytes are filled, but the caller copies only `count`
    // of them.
    const uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2] < 0 ? 0 : v[2]) << 6) |
                          uint32_t(v[3] < 0 ? 0 : v[3]);
    out[0] = uint8_t(bits >> 16);
    out[1] = uint8_t(bits >> 8);
    out[2] = uint8_t(bits);
    return count;
}
}  // namespace

std::string Base64Field::encode(const uint8_t* bytes, size_t size) {
    std::string text;
    encodeInto(bytes, size, &text);
    return text;
}

void Base64Field::encodeInto(const uint8_t* bytes, size_t size, std::string* out) {
    std::string& text = *out;
    text.clear();
    // Four characters for each started group of three bytes, e.g. 4 bytes reserve 8.
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const size_t left = size - i;
        uint32_t bits = uint32_t(bytes[i]) << 16;
        if (left > 1) bits |= uint32_t(bytes[i + 1]) << 8;
        if (left > 2) bits |= uint32_t(bytes[i + 2]);
        text += kAlphabet[(bits >> 18) & 63];
        text += kAlphabet[(bits >> 12) & 63];
        // One leftover byte gives two '=' (0x41 becomes "QQ=="), two leftover bytes give one.
        text += left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[bits & 63] : '=';
    }
}

size_t Base64Field::decodeInto(const char* text, uint8_t* field, size_t size) {
    if (!text) return 0;
    size_t written = 0;
    // Stepping by 4 is safe: the loop goes on only after a full group of four characters that are
    // not NUL.
    for (const char* p = text; *p != '\0'; p += 4) {
        uint8_t group[3];
        const size_t count = decodeGroup(p, group);
        // A group that would overflow is dropped whole; bytes from earlier groups stay in the
        // field.
        if (count == 0 || written + count > size) break;
        for (size_t i = 0; i < count; ++i) field[written++] = group[i];
        if (count < 3) break;  // padding ends the data
    }
    return written;
}
