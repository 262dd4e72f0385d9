#include "foundation/SettingRanges.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "foundation/SettingDefaults.h"

namespace {
// The limits are what breaks, nothing more. Times in seconds end at INT_MAX (about 68 years): the readers
// count them in ints and in clocks of nanoseconds. A compression threshold below 0 is larger than any
// message when compared as an unsigned number, so nothing is compressed. An auto-use delay or retry delay
// below 0 is read as 0 (at once; a retry delay of 0 means 2 s).
using D = SettingDefaults;
const SettingRanges::Range kRanges[] = {
    {D::pingInterval.key, 1, 255, D::pingInterval.defaultValue, nullptr},
    {D::pingTimeout.key, LONG_MIN, INT_MAX, D::pingTimeout.defaultValue, D::pingInterval.key},
    {D::compressionLimit.key, INT32_MIN, INT32_MAX, D::compressionLimit.defaultValue, nullptr},
    {D::autoRefreshLookupPeriod.key, 1, INT_MAX, D::autoRefreshLookupPeriod.defaultValue, nullptr},
    {D::bonjourLookupTimeout.key, 0, 255, D::bonjourLookupTimeout.defaultValue, nullptr},
    {D::bonjourResolverTimeout.key, 1, 255, D::bonjourResolverTimeout.defaultValue, nullptr},
    {D::autoUseDelay.key, 0, INT_MAX, D::autoUseDelay.defaultValue, nullptr},
    {D::retryAutoUseDelay.key, 0, INT_MAX, D::retryAutoUseDelay.defaultValue, nullptr},
};

// strtoll over `bytes`, saturated at the limits of long; `end` receives where the number ended.
bool readDecimal(const std::string& bytes, long* value, const char** end) {
    char* stop = nullptr;
    errno = 0;
    const long long number = std::strtoll(bytes.c_str(), &stop, 10);
    *end = stop;
    if (stop == bytes.c_str()) return false;
    *value = number > LONG_MAX ? LONG_MAX : number < LONG_MIN ? LONG_MIN : long(number);
    return true;
}
}  // namespace

const SettingRanges::Range* SettingRanges::find(const wxString& key) {
    for (const Range& range : kRanges)
        if (key.CmpNoCase(range.key) == 0) return &range;
    return nullptr;
}

const SettingRanges::Range* SettingRanges::begin() { return std::begin(kRanges); }
const SettingRanges::Range* SettingRanges::end() { return std::end(kRanges); }

long SettingRanges::inForce(const Range& range, long value, long aboveValue) {
    if (value > range.highest) value = range.highest;
    if (value < range.lowest) value = range.lowest;
    if (range.above && value <= aboveValue) value = aboveValue + aboveMargin;
    return value;
}

wxString SettingRanges::expectation(const Range& range, long value, long aboveValue) {
    const bool withinLimits = value >= range.lowest && value <= range.highest;
    if (range.above && withinLimits) return wxString::Format("must be above %s (%ld)", range.above, aboveValue);
    if (range.lowest == LONG_MIN) return wxString::Format("takes a whole number up to %ld", range.highest);
    return wxString::Format("takes a whole number from %ld to %ld", range.lowest, range.highest);
}

long SettingRanges::storedNumber(const wxString& text, long defaultValue) {
    const std::string bytes = text.Strip(wxString::both).utf8_string();
    long value = 0;
    const char* end = nullptr;
    if (!readDecimal(bytes, &value, &end) || *end != '\0') return defaultValue;
    return value;
}

bool SettingRanges::leadingNumber(const wxString& text, long* value) {
    const char* end = nullptr;
    return readDecimal(text.utf8_string(), value, &end);
}
