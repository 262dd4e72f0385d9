// LocalDateTime: the local date-time text "YYYY-MM-DDTHH:MM:SS" (ISO 8601 combined, no zone, no fraction)
// of a seconds value, and back. Uses the process's time zone (TZ). Thread-safe (localtime_r, mktime).
#pragma once

#include <cstdint>
#include <string>

class LocalDateTime {
public:
    // The local date and time that `seconds` denotes; empty when the value has no such form (a year
    // outside 0000-9999, or a value the C library cannot convert).
    static std::string format(int64_t seconds);

    // Seconds value of the local date and time at the start of `text`, which must begin with exactly the
    // form that format() writes (characters after it are ignored). Returns -1 when `text` is nullptr,
    // empty, does not begin with that form, or names no valid calendar time.
    static int64_t parse(const char* text);
};
