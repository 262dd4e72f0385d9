#include "foundation/Base58.h"

#include <vector>

namespace Base58 {
namespace {
constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
}

std::string encode(const uint8_t* bytes, size_t length) {
    size_t zeros = 0;
    while (zeros < length && bytes[zeros] == 0) ++zeros;
    // Repeated division of the big-endian number by 58; digits collected least significant first.
    std::vector<uint8_t> digits;
    for (size_t i = zeros; i < length; ++i) {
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
    std::string text(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += kAlphabet[*it];
    return text;
}
}  // namespace Base58
