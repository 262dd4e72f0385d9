/*
 * Holds the refusal texts and the size and count limits for what untrusted origins may store in
 * the configuration. check guards single configuration writes and checkStoringRequest guards other
 * commands that store request text; both read the current totals from Application::configUsage and
 * let trusted origins, or a missing Application, through unchecked.
 */
#include "ipc/ConfigQuota.h"

#include "foundation/Application.h"

// Each limit is formatted into its message once, when the statics are initialised.
const wxString ConfigQuota::keyTooLong = wxString::Format(
    "ERROR: the key is longer than other users may store (at most %zu bytes)", ConfigQuota::maxKeyBytes);
const wxString ConfigQuota::valueTooLong = wxString::Format(
    "ERROR: the value is longer than other users may store (at most %zu bytes)", ConfigQuota::maxValueBytes);
const wxString ConfigQuota::requestTooLong = wxString::Format(
    "ERROR: the request is longer than other users may have stored (at most %zu bytes)",
    ConfigQuota::maxStoringRequestBytes);
const wxString ConfigQuota::tooManyEntries = wxString::Format(
    "ERROR: the configuration holds as many settings as other users may add (%zu); only root or the client's own "
    "user may add more",
    ConfigQuota::maxEntries);
const wxString ConfigQuota::tooLarge = wxString::Format(
    "ERROR: the configuration is as large as other users may make it (%zu bytes); only root or the client's own "
    "user may store more",
    ConfigQuota::maxTotalBytes);

namespace {
// True when `request` may have the client store text taken from it.
bool mayStoreText(const IPCRequest& request) {
    if (request.keyword == "EVT") {
        wxString record = request.restAfterComma(1);
        // An EVT record that starts, after leading blanks, with a QualifiedAddressPayload carries
        // only a device address and stores no text.
        return !record.Trim(false).StartsWith("<QualifiedAddressPayload ");  // a device address only
    }
    return request.keyword == "MANUAL HUB ADD" || request.keyword == "DEVICE RENAME" ||
           request.keyword == "CUSTOM EVENT";
}
}  // namespace

wxString ConfigQuota::checkStoringRequest(Application* settings, const IPCRequest& request) {
    if (request.origin.trusted() || !settings || !mayStoreText(request)) return wxString();
    // The whole trimmed request is measured in UTF-8 bytes against 9216 (8192 + 1024).
    if (request.trimmed.utf8_str().length() > maxStoringRequestBytes) return requestTooLong;
    Application::ConfigUsage usage;
    // When usage cannot be counted, only the length limit applies.
    if (!settings->configUsage(wxString(), &usage)) return wxString();
    if (usage.entries >= maxEntries) return tooManyEntries;
    if (usage.bytes >= maxTotalBytes) return tooLarge;
    return wxString();
}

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
    // An existing key is charged only for growth: a 200-byte value replacing one counted at 300
    // gives after < before and always passes.
    const size_t before = usage.keyExists ? usage.keyBytes : 0;
    const size_t after = valueBytes + (usage.keyExists ? 0 : keyBytes);
    // A new key costs its name plus its value: with 524200 bytes stored, a 30-byte name and a
    // 70-byte value reach 524300, above 524288, so tooLarge. The after > before test also keeps
    // the unsigned difference from wrapping.
    if (after > before && usage.bytes + (after - before) > maxTotalBytes) return tooLarge;
    return wxString();
}
