#include "ipc/ConfigQuota.h"

#include "foundation/Application.h"

const wxString ConfigQuota::keyTooLong = wxString::Format(
    "ERROR: the key is longer than other users may store (at most %zu bytes)", ConfigQuota::maxKeyBytes);
const wxString ConfigQuota::valueTooLong = wxString::Format(
    "ERROR: the value is longer than other users may store (at most %zu bytes)", ConfigQuota::maxValueBytes);
const wxString ConfigQuota::tooManyEntries = wxString::Format(
    "ERROR: the configuration holds as many settings as other users may add (%zu); only root or the client's own "
    "user may add more",
    ConfigQuota::maxEntries);
const wxString ConfigQuota::tooLarge = wxString::Format(
    "ERROR: the configuration is as large as other users may make it (%zu bytes); only root or the client's own "
    "user may store more",
    ConfigQuota::maxTotalBytes);

wxString ConfigQuota::check(Application* settings, const wxString& key, const wxString& value,
                            const RequestOrigin& origin) {
    if (origin.trusted() || !settings) return wxString();
    const size_t keyBytes = key.utf8_str().length();
    const size_t valueBytes = value.utf8_str().length();
    if (keyBytes > maxKeyBytes) return keyTooLong;
    if (valueBytes > maxValueBytes) return valueTooLong;
    Application::ConfigUsage usage;
    if (!settings->configUsage(key, &usage)) return wxString();
    if (!usage.keyExists && usage.entries >= maxEntries) return tooManyEntries;
    const size_t before = usage.keyExists ? usage.keyBytes : 0;
    const size_t after = valueBytes + (usage.keyExists ? 0 : keyBytes);
    if (after > before && usage.bytes + (after - before) > maxTotalBytes) return tooLarge;
    return wxString();
}
