// Base58: the text form of rendezvous identifiers and PINs (alphabet without 0, O, I and l; each leading
// zero byte becomes a leading '1').
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Base58 {
std::string encode(const uint8_t* bytes, size_t length);

// Reads `text` as one base58 number (each leading '1' a zero byte) into a field of exactly `width` bytes,
// big-endian and zero-filled at the front. False (and `out` zeroed) when a character lies outside the
// alphabet, the text is empty, or the value needs more than `width` bytes.
bool decode(const std::string& text, uint8_t* out, size_t width);
}  // namespace Base58
