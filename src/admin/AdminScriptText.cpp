/*
 * Byte-string helpers for the script functions (substring, trimming, hex decoding and escaping),
 * none with side effects.
 */
#include "admin/AdminScriptText.h"

#include <algorithm>
#include <cctype>

namespace AdminScriptText {

bool subStr(const std::string& text, int position, int length, std::string* out) {
    // Example: position -1 becomes 2^64-1, which is past any size, so the result is false; a
    // position equal to the size gives an empty string and true.
    const auto start = static_cast<uint64_t>(static_cast<int64_t>(position));  // negative: beyond any end
    if (start > text.size()) return false;
    // Example: "abcdef", 2, 3 gives "cde", and length -1 gives "cdef".
    const auto count = static_cast<uint64_t>(static_cast<int64_t>(length));   // -1: the largest count
    *out = text.substr(size_t(start), size_t(std::min<uint64_t>(count, text.size() - start)));
    return true;
}

std::string removeCRLFAndTrim(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    size_t begin = 0;
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    std::string out;
    // Example: space, "a", CR, LF, "b", space trims to "a", CR, LF, "b" and ends as "ab".
    for (size_t i = begin; i < end; ++i) {
        if (text[i] != '\r' && text[i] != '\n') out += text[i];
    }
    return out;
}

namespace {
unsigned digitValue(char c) {
    const auto code = static_cast<unsigned char>(c);
    return (c >= '0' && c <= '9') ? unsigned(code - '0') : unsigned(code) - 87u;
}
}  // namespace

std::vector<uint8_t> decodeHex(const std::string& hex) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t j = 0; j < bytes.size(); ++j) {
        // Example: "1f" gives 16*1+15 = 31; the uint8_t cast keeps the sum modulo 256.
        bytes[j] = uint8_t(16u * digitValue(hex[2 * j]) + digitValue(hex[2 * j + 1]));
    }
    return bytes;
}

std::string escapeBytes(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Each byte takes exactly five characters, so one reservation covers the whole result.
    out.reserve(size * 5);
    for (size_t i = 0; i < size; ++i) {
        out += "\\\\x";
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

}  // namespace AdminScriptText
