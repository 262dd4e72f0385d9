// Base58: the text form of rendezvous identifiers and PINs (alphabet without 0, O, I and l; each leading
// zero byte becomes a leading '1').
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Base58 {
std::string encode(const uint8_t* bytes, size_t length);
}
