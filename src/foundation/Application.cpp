/*
 * Implements Application's typed configuration reads and writes on top of configRead and
 * configWrite. Every read of a key with a SettingRanges entry is checked and corrected into range,
 * and each correction is logged once per key and shown value. Writes pass the text with a kind and
 * a flush flag, and booleans are stored as "1" or "0". Flush, usage and group reads do no work
 * here and say so in their results.
 */
#include "foundation/Application.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <wx/log.h>

#include "foundation/SettingRanges.h"

namespace {
// The text's leading decimal number; false when it has none. `whole` tells whether all of it was read.
bool leadingNumber(const wxString& text, long* value, bool* whole) {
    // strtol works on the UTF-8 bytes; errno is cleared first so that an overflow (ERANGE) can be
    // told apart.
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

long Application::aboveValueOf(const SettingRanges::Range& range) {
    // A range without a bounding key is checked against 0.
    if (!range.above) return 0;
    // The bounding key is read with its own default, and that read is itself corrected when the
    // key has a range.
    return configReadLong(range.above, SettingRanges::find(range.above)->defaultValue);
}

bool Application::correctNumber(const wxString& key, const SettingRanges::Range& range, long* value) {
    const long above = aboveValueOf(range);
    const long corrected = SettingRanges::inForce(range, *value, above);
    // Nothing is logged or changed when the value is already in force.
    if (corrected == *value) return false;
    // The line shows what the file holds (a text that is no number read as the default too), else the default.
    wxString shown;
    // The Stored kind reads what the file holds, with no default.
    const bool present = configRead(key, ConfigKind::Stored, nullptr, &shown);
    if (!present) shown = wxString::Format("%ld", *value);
    noteCorrection(key, shown, present, SettingRanges::expectation(range, *value, above), corrected);
    *value = corrected;
    return true;
}

bool Application::correctText(const wxString& key, wxString* text) {
    const SettingRanges::Range* range = SettingRanges::find(key);
    long value = 0;
    if (!range || !SettingRanges::leadingNumber(*text, &value) || !correctNumber(key, *range, &value))
        return false;
    *text = wxString::Format("%ld", value);
    return true;
}

void Application::noteCorrection(const wxString& key, const wxString& shown, bool stored, const wxString& expectation,
                                 long used) {
    {
        std::lock_guard<std::mutex> lock(rangeNotesMutex);
        // The lock covers only the set; logging happens outside it. A new shown text for the same
        // key logs again, and once 64 entries are kept nothing more is logged.
        if (rangeNotes.size() >= kRangeNotesKept || !rangeNotes.insert(key + "=" + shown).second) return;
    }
    if (stored)
        wxLogWarning("Setting %s holds \"%s\" but %s: %ld is used instead", key, shown.Left(80), expectation, used);
    else
        wxLogWarning("Setting %s is not set and its default %s %s: %ld is used instead", key, shown, expectation, used);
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
    const bool found = configRead(key, ConfigKind::Text, nullptr, out);
    // Correction runs only on a stored value; a corrected value is still written to out, but the
    // call then returns false.
    return found && !correctText(key, out);
}

bool Application::configReadString(const wxString& key, wxString* out, const wxString& defaultValue) {
    const bool found = configRead(key, ConfigKind::Text, &defaultValue, out);
    // In this order the correction runs even on the default, before found is checked.
    return !correctText(key, out) && found;
}

wxString Application::configReadString(const wxString& key, const wxString& defaultValue) {
    wxString value;
    configReadString(key, &value, defaultValue);
    return value;
}

bool Application::configReadStoredString(const wxString& key, wxString* out) {
    return configRead(key, ConfigKind::Stored, nullptr, out);
}

bool Application::readNumber(const wxString& key, ConfigKind kind, const wxString& defaultText, long* value,
                             bool* exact) {
    // A setting with limits is read whole (as a long) before it is corrected: an int would have cut it.
    const SettingRanges::Range* range = SettingRanges::find(key);
    wxString text;
    // A key with a range is read as a long.
    const bool found = configRead(key, range ? ConfigKind::Long : kind, &defaultText, &text);
    bool whole = false;
    if (!leadingNumber(text, value, &whole)) return false;
    *exact = found && whole;
    // A corrected value is not exact, so configReadLong(key, out, default) still sets it but
    // returns false.
    if (range && correctNumber(key, *range, value)) *exact = false;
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
    // When the text read has no leading number, the result is 0, not defaultValue.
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
    // Anything other than "1" or "true" in any case reads as false, for example "yes".
    return text == "1" || text.CmpNoCase("TRUE") == 0;
}

wxString Application::toggleFlag(const wxString& key) {
    wxString old;
    // An unset flag, or one whose read returns false, toggles to "1".
    const wxString value = configReadString(key, &old) && old == "1" ? "0" : "1";
    configWriteString(key, value);
    return value;
}

// Writes and flushes at once, as configWriteString does.
bool Application::configWriteUnsaved(const wxString& key, const wxString& text) {
    return configWriteString(key, text);
}

bool Application::configFlush() { return true; }

bool Application::configUsage(const wxString&, ConfigUsage*) { return false; }

bool Application::configReadGroup(const wxString&, ConfigEntries* entries) {
    entries->clear();
    return false;
}
