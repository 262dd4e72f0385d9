/*
 * Converts between seconds values and the local "YYYY-MM-DDTHH:MM:SS" text through localtime_r and
 * mktime; parse checks every character and the calendar date first, so malformed or impossible
 * text gives -1 without reaching mktime.
 */
#include "LocalDateTime.h"

#include <cstdio>
#include <ctime>

namespace {
bool readDigits(const char* p, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}
}  // namespace

std::string LocalDateTime::format(int64_t seconds) {
    const time_t value = time_t(seconds);
    // A time_t narrower than 64 bits would truncate the value; this round-trip check turns that
    // into the empty result.
    if (int64_t(value) != seconds) return std::string();
    struct tm local {};
    if (!localtime_r(&value, &local)) return std::string();
    const long year = long(local.tm_year) + 1900;
    // Keeps the year within the four digits of %04ld, so the text always has 19 characters.
    if (year < 0 || year > 9999) return std::string();
    char text[32];
    std::snprintf(text, sizeof(text), "%04ld-%02d-%02dT%02d:%02d:%02d", year, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int64_t LocalDateTime::parse(const char* text) {
    if (!text) return -1;
    // Positions in "YYYY-MM-DDTHH:MM:SS"; every character is checked before the next is read.
    int year, month, day, hour, minute, second;
    // The || chain stops at the first failing check, so a terminating NUL in a short text fails
    // there and later positions are never read.
    if (!readDigits(text, 4, year) || text[4] != '-' || !readDigits(text + 5, 2, month) || text[7] != '-' ||
        !readDigits(text + 8, 2, day) || text[10] != 'T' || !readDigits(text + 11, 2, hour) || text[13] != ':' ||
        !readDigits(text + 14, 2, minute) || text[16] != ':' || !readDigits(text + 17, 2, second))
        return -1;
    // 2024-02-29 passes as a leap day; 2023-02-29 and 1900-02-29 fail. Fields hold digits only, so
    // none is negative.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return -1;
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // let the C library decide whether daylight saving time applies
    // mktime's own failure value, -1, matches the error result.
    return int64_t(mktime(&local));
}
