/*
 * Writes numbers with std::to_string and std::to_chars and reads them with hand-written scanners
 * that test characters directly rather than through the locale. The three leading-number readers
 * share skipSpaceAndSign but handle overflow differently. leadingSigned clamps to the 64-bit
 * range, while leadingAddress gives 0 past 64 bits and otherwise keeps the low 32. leadingReal
 * first measures the number itself and then hands only that span to std::from_chars.
 */
#include "XmlValueText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips white space and reads one optional sign; returns the position of the first digit candidate.
const char* skipSpaceAndSign(const char* p, bool& negative) {
    while (isSpace(*p)) ++p;
    negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    return p;
}
}  // namespace

std::string XmlValueText::unsignedText(uint64_t value) { return std::to_string(value); }

std::string XmlValueText::signedText(int64_t value) { return std::to_string(value); }

std::string XmlValueText::fixedText(double value) {
    char buffer[400];  // the widest double in fixed notation with 6 decimals needs about 317 characters
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    return std::string(buffer, result.ptr);
}

const char* XmlValueText::flagText(bool value) { return value ? "true" : "false"; }

int64_t XmlValueText::leadingSigned(const char* text) {
    if (!text) return 0;
    bool negative = false;
    const char* p = skipSpaceAndSign(text, negative);
    // The negative limit is one larger, so "-9223372036854775808" is accepted even though its
    // magnitude exceeds INT64_MAX.
    const uint64_t limit =
        negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool clamped = false;
    for (; isDigit(*p); ++p) {
        const unsigned digit = unsigned(*p - '0');
        // The check comes before multiplying, so magnitude*10+digit never passes the limit.
        // Example: at 922337203685477580 a digit 7 still fits (exactly INT64_MAX), but a digit 8
        // clamps. Later digits are still consumed but ignored.
        if (clamped || magnitude > (limit - digit) / 10) {
            clamped = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (clamped) magnitude = limit;
    if (!negative) return int64_t(magnitude);
    // Negating the limit as int64_t would overflow, so the minimum is returned directly.
    return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

uint32_t XmlValueText::leadingAddress(const char* text) {
    if (!text) return 0;
    bool negative = false;
    const char* p = skipSpaceAndSign(text, negative);
    uint64_t value = 0;
    for (; isDigit(*p); ++p) {
        const unsigned digit = unsigned(*p - '0');
        // The same divide-first test against the 64-bit unsigned maximum; on overflow the whole
        // value is 0, not clamped.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;  // beyond 64 bits
        value = value * 10 + digit;
    }
    if (negative) value = uint64_t(0) - value;  // "-1" is the largest value, as unsigned readers do
    // Only the low 32 bits are kept: "4294967297" reads as 1.
    return uint32_t(value);
}

float XmlValueText::leadingReal(const char* text) {
    if (!text) return 0.0f;
    bool negative = false;
    const char* start = skipSpaceAndSign(text, negative);
    const char* p = start;
    size_t digits = 0;
    while (isDigit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return 0.0f;
    // An exponent counts only with at least one digit after it, so "2e" and "2e+" read as 2 and
    // the span ends before the 'e'.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            while (isDigit(*q)) ++q;
            p = q;
        }
    }
    double value = 0.0;
    // The sign was already consumed and from_chars would not accept a leading '+', so it sees only
    // the unsigned span; the sign is applied at the end.
    auto result = std::from_chars(start, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the exponent's sign.
        const char* e = start;
        while (e < p && *e != 'e' && *e != 'E') ++e;
        // Example: "1e-500" has '-' after the 'e' and becomes 0, while "1e500" becomes infinity.
        const bool tiny = (e + 1 < p && e[1] == '-');
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    // Converting a finite double beyond the float range to float is undefined behaviour in C++, so
    // such values become infinity first.
    if (value > double(std::numeric_limits<float>::max())) value = std::numeric_limits<double>::infinity();
    const float magnitude = float(value);
    return negative ? -magnitude : magnitude;
}

bool XmlValueText::isTrue(const char* text) { return text && std::strcmp(text, "true") == 0; }
