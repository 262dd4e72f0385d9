#include "foundation/Application.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <wx/log.h>

#include "foundation/SettingRanges.h"

namespace {
// The text's leading decimal number; false when it has none. `whole` tells whether all of it was read.
bool leadingNumber(const wxString& text, long* value, bool* whole) {
    const std::string bytes = text.utf8_string();
    const char* start = bytes.c_str();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(start, &end, 10);
    if (end == start) return false;
    *value = number;
    *whole = *end == '\0' && errno == 0;
    return true;
}

wxString flagText(bool value) { return value ? "1" : "0"; }

// Out-of-range values logged once each; beyond this many, further ones are used without a line.
const size_t kRangeNotesKept = 64;
}  // namespace

bool Application::storedOutOfRange(const wxString& key, wxString* use) {
    const SettingRanges::Range* range = SettingRanges::find(key);
    if (!range || range->list) return false;
    wxString stored;
    if (!configRead(key, ConfigKind::Stored, nullptr, &stored) || stored.empty()) return false;
    long fallback = range->fallback;
    long lowest = range->lowest;
    if (range->above) {
        // Above the other setting as it is read (its own limits applied); the default counted from there
        // when the default alone is not above it.
        const long other = configReadLong(range->above, SettingRanges::find(range->above)->fallback);
        lowest = SettingRanges::lowest(*range, other);
        if (fallback < lowest) fallback = other + range->fallback;
    }
    if (SettingRanges::storedFits(stored, lowest, range->highest)) return false;
    *use = wxString::Format("%ld", fallback);
    noteOutOfRange(key, stored, SettingRanges::expectation(*range, lowest, range->highest), *use);
    return true;
}

void Application::noteOutOfRange(const wxString& key, const wxString& stored, const wxString& expectation,
                                 const wxString& use) {
    {
        std::lock_guard<std::mutex> lock(rangeNotesMutex);
        if (rangeNotes.size() >= kRangeNotesKept || !rangeNotes.insert(key + "=" + stored).second) return;
    }
    wxLogWarning("Setting %s holds \"%s\" but %s: %s is used instead", key, stored.Left(80), expectation, use);
}

bool Application::configWriteString(const wxString& key, const wxString& value) {
    return configWrite(key, ConfigKind::Text, value, true);
}

bool Application::configWriteBool(const wxString& key, bool value) {
    return configWrite(key, ConfigKind::Bool, flagText(value), true);
}

bool Application::configWriteInt(const wxString& key, int value, bool flush) {
    return configWrite(key, ConfigKind::Int, wxString::Format("%d", value), flush);
}

bool Application::configReadString(const wxString& key, wxString* out) {
    if (storedOutOfRange(key, out)) return false;
    return configRead(key, ConfigKind::Text, nullptr, out);
}

bool Application::configReadString(const wxString& key, wxString* out, const wxString& defaultValue) {
    if (storedOutOfRange(key, out)) return false;
    return configRead(key, ConfigKind::Text, &defaultValue, out);
}

wxString Application::configReadString(const wxString& key, const wxString& defaultValue) {
    wxString value;
    if (storedOutOfRange(key, &value)) return value;
    configRead(key, ConfigKind::Text, &defaultValue, &value);
    return value;
}

bool Application::configReadStoredString(const wxString& key, wxString* out) {
    return configRead(key, ConfigKind::Stored, nullptr, out);
}

bool Application::readNumber(const wxString& key, ConfigKind kind, const wxString& defaultText, long* value,
                             bool* exact) {
    wxString text;
    bool found = false;
    if (!storedOutOfRange(key, &text)) found = configRead(key, kind, &defaultText, &text);
    bool whole = false;
    if (!leadingNumber(text, value, &whole)) return false;
    *exact = found && whole;
    return true;
}

bool Application::configReadLong(const wxString& key, long* out, long defaultValue) {
    long value = 0;
    bool exact = false;
    if (!readNumber(key, ConfigKind::Long, wxString::Format("%ld", defaultValue), &value, &exact)) return false;
    *out = value;
    return exact;
}

long Application::configReadLong(const wxString& key, long defaultValue) {
    long value = 0;
    bool exact = false;
    return readNumber(key, ConfigKind::Long, wxString::Format("%ld", defaultValue), &value, &exact) ? value : 0;
}

int Application::configReadInt(const wxString& key, int defaultValue) {
    long value = 0;
    bool exact = false;
    return readNumber(key, ConfigKind::Int, wxString::Format("%d", defaultValue), &value, &exact)
               ? static_cast<int>(value)
               : 0;
}

bool Application::configReadBool(const wxString& key, bool defaultValue) {
    wxString text;
    const wxString defaultText = flagText(defaultValue);
    configRead(key, ConfigKind::Bool, &defaultText, &text);
    return text == "1" || text.CmpNoCase("TRUE") == 0;
}

wxString Application::toggleFlag(const wxString& key) {
    wxString old;
    const wxString value = configReadString(key, &old) && old == "1" ? "0" : "1";
    configWriteString(key, value);
    return value;
}

bool Application::configWriteUnsaved(const wxString& key, const wxString& text) {
    return configWriteString(key, text);
}

bool Application::configFlush() { return true; }

bool Application::configUsage(const wxString&, ConfigUsage*) { return false; }

bool Application::configReadGroup(const wxString&, ConfigEntries* entries) {
    entries->clear();
    return false;
}
