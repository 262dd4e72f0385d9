/*
 * Trims ASCII blanks from both ends of a wxString and parses a signed decimal prefix, clamping to
 * the long long range instead of overflowing.
 */
#include "foundation/TextScan.h"

#include <climits>

namespace {
bool isBlank(wxUniChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

wxString TextScan::trimmed(const wxString& text) {
    size_t begin = 0, end = text.length();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

long long TextScan::readDecimal(const wxString& text) {
    size_t i = 0;
    while (i < text.length() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long value = 0;
    // A negative magnitude may reach one past LLONG_MAX, so "-9223372036854775808" reads exactly
    // as LLONG_MIN.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i].GetValue() - '0');
        // Once another digit would pass the limit, value pins there and stays, so
        // "99999999999999999999" reads as LLONG_MAX.
        value = (value > (limit - digit) / 10) ? limit : value * 10 + digit;
    }
    if (!negative) return static_cast<long long>(value);
    // Negating the magnitude LLONG_MAX+1 would overflow, so that case returns LLONG_MIN directly.
    return value > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MIN : -static_cast<long long>(value);
}
