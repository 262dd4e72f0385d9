// XmlValueText: the text forms of numbers and flags in the XML of records, and the lenient readers that
// turn attribute text back into values. Pure functions on text: no I/O, no locale dependence, thread-safe.
#pragma once

#include <cstdint>
#include <string>

class XmlValueText {
public:
    // "%u" / "%d" forms: decimal, no leading zeros or spaces.
    static std::string unsignedText(uint64_t value);
    static std::string signedText(int64_t value);
    // "%f" form: fixed notation with six digits after the point ("12.500000"), whatever the locale.
    static std::string fixedText(double value);
    // "true" / "false".
    static const char* flagText(bool value);

    // Signed decimal value of the text's leading part: leading white space and one sign are accepted,
    // reading stops at the first non-digit; no digits (or nullptr) gives 0. Values beyond the 64-bit range
    // are clamped to it. Callers cut the result to their field's width.
    static int64_t leadingSigned(const char* text);
    // Unsigned decimal value of the leading part (white space and sign as above, "-1" wraps to the
    // maximum), cut to 32 bits. No digits, nullptr, or a value beyond the 64-bit unsigned range gives 0.
    static uint32_t leadingAddress(const char* text);
    // Leading decimal number with optional fraction and exponent, as float; no number gives 0. Values
    // beyond the float range give +/- infinity. Never reads "inf", "nan" or hexadecimal forms.
    static float leadingReal(const char* text);
    // True exactly for the text "true" (case-sensitive); nullptr is false.
    static bool isTrue(const char* text);
};
