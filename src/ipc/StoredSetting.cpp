/*
 * Reads configuration values for command requests from the stored text, then passes numbers of
 * settings listed in SettingRanges through inForce so the answer matches the value the client
 * uses.
 */
#include "ipc/StoredSetting.h"

#include "foundation/Application.h"
#include "foundation/SettingRanges.h"

namespace {
bool storedNumber(Application* settings, const wxString& key, long* value) {
    wxString text;
    if (!settings || !settings->configReadStoredString(key, &text)) return false;
    // Trimmed on both sides first, so " 42 " reads as 42; anything after the number, or an absent
    // key, gives false.
    return text.Trim(true).Trim(false).ToLong(value);
}

// `value` of `key` as the client reads it: the nearest value that works when it would break its reader.
long inForce(Application* settings, const wxString& key, long value) {
    const SettingRanges::Range* range = SettingRanges::find(key);
    if (!range) return value;
    // Without a setting to stay above, or without settings, 0 is passed as that bound.
    const long above =
        range->above && settings ? settings->configReadLong(range->above, SettingRanges::find(range->above)->defaultValue)
                                 : 0;
    return SettingRanges::inForce(*range, value, above);
}
}  // namespace

wxString StoredSetting::readString(Application* settings, const wxString& key, const wxString& defaultValue) {
    wxString text;
    if (!settings || !settings->configReadStoredString(key, &text)) text = defaultValue;
    long value = 0;
    // Only a changed number is reformatted; otherwise the text comes back exactly as stored or as
    // the default.
    if (SettingRanges::find(key) && SettingRanges::leadingNumber(text, &value) && inForce(settings, key, value) != value)
        return wxString::Format("%ld", inForce(settings, key, value));
    return text;
}

long StoredSetting::readLong(Application* settings, const wxString& key, long defaultValue) {
    long value = 0;
    return inForce(settings, key, storedNumber(settings, key, &value) ? value : defaultValue);
}

bool StoredSetting::readBool(Application* settings, const wxString& key, bool defaultValue) {
    long value = 0;
    return storedNumber(settings, key, &value) ? value != 0 : defaultValue;
}
