#include "foundation/SettingRanges.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <wx/arrstr.h>

namespace {
const long kYear = 365L * 24 * 3600;
const long kDay = 24L * 3600;

// The ping period's pause counts 8 bits of seconds, as do the two DNS service discovery times (a lookup wait
// of 0 lasts 256 s); a compression threshold below 0 means that nothing is compressed; an auto-use retry
// delay of 0 means 2 s.
const SettingRanges::Range kRanges[] = {
    {"/Transport/PingInterval", 1, 255, 3, 2, false, nullptr},
    {"/Transport/PingTimeout", 2, kDay, 10, 2, false, "/Transport/PingInterval"},
    {"/Transport/CompressionLimit", INT32_MIN, INT32_MAX, 384, INT32_MIN, false, nullptr},
    {"/General/AutoRefreshLookupPeriod", 1, kDay, 30, 10, false, nullptr},
    {"/General/BonjourLookupTimeout", 0, 255, 4, 2, false, nullptr},
    {"/General/BonjourResolverTimeout", 1, 255, 2, 2, false, nullptr},
    {"/General/AutoUseDelaySec", 0, kYear, 0, 0, false, nullptr},
    {"/General/RetryAutoUseDelaySec", 0, kYear, 2, 0, false, nullptr},
    {"/General/SSLPort", 1, 65535, 7574, 1, true, nullptr},
};

bool wholeNumber(const wxString& text, long* value) {
    const std::string bytes = text.Strip(wxString::both).utf8_string();
    if (bytes.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(bytes.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || number < LONG_MIN || number > LONG_MAX) return false;
    *value = long(number);
    return true;
}

bool leadingNumber(const wxString& text, long* value) {
    const std::string bytes = text.utf8_string();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(bytes.c_str(), &end, 10);
    if (end == bytes.c_str() || errno != 0 || number < LONG_MIN || number > LONG_MAX) return false;
    *value = long(number);
    return true;
}
}  // namespace

bool SettingRanges::storedFits(const wxString& text, long lowest, long highest) {
    long number = 0;
    return leadingNumber(text, &number) && number >= lowest && number <= highest;
}

const SettingRanges::Range* SettingRanges::find(const wxString& key) {
    for (const Range& range : kRanges)
        if (key.CmpNoCase(range.key) == 0) return &range;
    return nullptr;
}

const SettingRanges::Range* SettingRanges::begin() { return std::begin(kRanges); }
const SettingRanges::Range* SettingRanges::end() { return std::end(kRanges); }

bool SettingRanges::fits(const Range& range, const wxString& text, long lowest, long highest, long* value) {
    if (!range.list) {
        long number = 0;
        if (!wholeNumber(text, &number) || number < lowest || number > highest) return false;
        if (value) *value = number;
        return true;
    }
    for (const wxString& entry : wxSplit(text, ',', '\0')) {
        if (entry.Strip(wxString::both).empty()) continue;
        long number = 0;
        if (!wholeNumber(entry, &number) || number < lowest || number > highest) return false;
    }
    return true;
}

long SettingRanges::lowest(const Range& range, long aboveValue, bool entered) {
    long lowest = entered ? range.lowestEntered : range.lowest;
    if (range.above && aboveValue < LONG_MAX && aboveValue + 1 > lowest) lowest = aboveValue + 1;
    return lowest;
}

wxString SettingRanges::expectation(const Range& range, long lowest, long highest) {
    if (range.list) return "takes port numbers from " + span(lowest, highest) + ", separated by commas";
    return "takes a whole number from " + span(lowest, highest);
}

wxString SettingRanges::fallbackText(const Range& range) { return wxString::Format("%ld", range.fallback); }

wxString SettingRanges::span(long lowest, long highest) { return wxString::Format("%ld to %ld", lowest, highest); }
