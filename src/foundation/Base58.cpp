/*
 * Converts between bytes and base58 text by long arithmetic on digit vectors. encode divides the
 * big-endian bytes by 58 into digits, least significant first, then reverses them into text.
 * decode multiplies the digits back into a little-endian byte vector and writes it right-aligned
 * into a fixed field. Leading zero bytes and leading '1' characters map one to one and are counted
 * apart from the arithmetic.
 */
#include "foundation/Base58.h"

#include <cstring>
#include <vector>

namespace Base58 {
namespace {
constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// strchr also finds the terminating NUL, so '\0' is excluded here; otherwise it would get index 58
// and pass as a digit.
int digitOf(char c) {
    const char* at = std::strchr(kAlphabet, c);
    return (c != '\0' && at) ? int(at - kAlphabet) : -1;
}
}

std::string encode(const uint8_t* bytes, size_t length) {
    size_t zeros = 0;
    while (zeros < length && bytes[zeros] == 0) ++zeros;
    // Repeated division of the big-endian number by 58; digits collected least significant first.
    std::vector<uint8_t> digits;
    for (size_t i = zeros; i < length; ++i) {
        // carry stays below 58 + 57*256 after each addition and below 256 after each division, so
        // int never overflows. Example: {0x00, 0x3A} gives zeros 1 and digits [0, 1], which
        // encodes as "121".
        int carry = bytes[i];
        for (uint8_t& digit : digits) {
            carry += digit * 256;
            digit = static_cast<uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    // One '1' for each leading zero byte; all-zero input gives only '1's, and empty input gives an
    // empty string.
    std::string text(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += kAlphabet[*it];
    return text;
}
bool decode(const std::string& text, uint8_t* out, size_t width) {
    // Zeroing first means every later false return leaves `out` zeroed.
    std::memset(out, 0, width);
    if (text.empty()) return false;
    size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    if (zeros > width) return false;
    // The value is built little-endian in `value`; every step multiplies by 58 and adds the digit.
    std::vector<uint8_t> value;
    for (size_t i = zeros; i < text.size(); ++i) {
        const int digit = digitOf(text[i]);
        if (digit < 0) return false;
        int carry = digit;
        for (uint8_t& byte : value) {
            carry += byte * 58;
            byte = static_cast<uint8_t>(carry & 0xFF);
            carry >>= 8;
        }
        while (carry > 0) {
            value.push_back(static_cast<uint8_t>(carry & 0xFF));
            carry >>= 8;
        }
        // Checked after every digit, so an overlong text fails without building a huge vector.
        // "121" with width 2 gives zeros 1 and value [58], which fits exactly.
        if (zeros + value.size() > width) return false;
    }
    // Right-aligned; bytes between the leading zeros and the value keep the memset's zeros, and
    // text of only '1's gives an all-zero field.
    for (size_t i = 0; i < value.size(); ++i) out[width - 1 - i] = value[i];
    return true;
}
}  // namespace Base58
