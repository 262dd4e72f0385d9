#include "ipc/StoredSetting.h"

#include "foundation/Application.h"

namespace {
bool storedNumber(Application* settings, const wxString& key, long* value) {
    wxString text;
    if (!settings || !settings->configReadStoredString(key, &text)) return false;
    return text.Trim(true).Trim(false).ToLong(value);
}
}  // namespace

wxString StoredSetting::readString(Application* settings, const wxString& key, const wxString& defaultValue) {
    wxString text;
    return settings && settings->configReadStoredString(key, &text) ? text : defaultValue;
}

long StoredSetting::readLong(Application* settings, const wxString& key, long defaultValue) {
    long value = 0;
    return storedNumber(settings, key, &value) ? value : defaultValue;
}

bool StoredSetting::readBool(Application* settings, const wxString& key, bool defaultValue) {
    long value = 0;
    return storedNumber(settings, key, &value) ? value != 0 : defaultValue;
}
