// AdminScriptText: the text helpers of the administration dialog's script functions, on byte strings.
// Pure: no I/O, no toolkit. Every function is a plain function of its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AdminScriptText {

// The bytes of `text` from `position`, at most `length` of them (both sign-extended; -1 or a length past
// the end takes the rest). False (nothing written) when `position` is beyond the end or negative.
bool subStr(const std::string& text, int position, int length, std::string* out);

// White space trimmed from the right, then from the left, then every CR and LF removed wherever they are.
std::string removeCRLFAndTrim(const std::string& text);

// The bytes of a hexadecimal text, two characters per byte (an odd last one ignored). '0'..'9' count as
// their digit, every other character as its code minus 87 ('a'..'f' give 10..15), modulo 256.
std::vector<uint8_t> decodeHex(const std::string& hex);

// Each byte as the five characters "\\xNN" (two backslashes, x, two lower-case hex digits).
std::string escapeBytes(const uint8_t* data, size_t size);

}  // namespace AdminScriptText
