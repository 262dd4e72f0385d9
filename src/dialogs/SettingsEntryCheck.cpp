/*
 * Turns the text typed in a number field into the int the setting stores, and checks the one pair
 * of fields that blocks Save. storedValue reads the leading decimal, raises it to the key's entry
 * in kLowerBounds and clamps it into int range. refusal finds the ping period and ping time-out
 * fields and reads both with storedValue, passing the period also through the range in force, then
 * compares them.
 */
#include "dialogs/SettingsEntryCheck.h"

#include <climits>

#include "dialogs/DialogTexts.h"
#include "foundation/SettingDefaults.h"
#include "foundation/SettingRanges.h"
#include "foundation/Translations.h"

namespace {
struct LowerBound {
    const char* key;
    long lowest;
};
using D = SettingDefaults;
// Keys match ignoring case; a key not listed here has no lower bound.
const LowerBound kLowerBounds[] = {
    {D::pingInterval.key, 2},           {D::pingTimeout.key, 1},          {D::autoRefreshLookupPeriod.key, 10},
    {D::bonjourLookupTimeout.key, 2}, {D::bonjourResolverTimeout.key, 2},
};
const char* const kPeriodKey = D::pingInterval.key;
const char* const kTimeoutKey = D::pingTimeout.key;

// The field of `key` among `fields`; fields.size() when there is none.
size_t fieldOf(const std::vector<SettingsEntryCheck::Field>& fields, const char* key) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key.CmpNoCase(key) == 0) return i;
    return fields.size();
}
}  // namespace

int SettingsEntryCheck::storedValue(const wxString& key, const wxString& text) {
    long value = DialogTexts::leadingDecimal(text);
    for (const LowerBound& bound : kLowerBounds)
        if (key.CmpNoCase(bound.key) == 0 && value < bound.lowest) value = bound.lowest;
    // long can be wider than int, so on a 64-bit long "99999999999" stores INT_MAX; "0" typed for
    // the ping period stores 2.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

bool SettingsEntryCheck::refusal(const std::vector<Field>& fields, size_t* index, wxString* message) {
    const size_t period = fieldOf(fields, kPeriodKey), timeout = fieldOf(fields, kTimeoutKey);
    // With either field absent there is nothing to compare, so saving goes ahead.
    if (period == fields.size() || timeout == fields.size()) return false;
    const long periodRead =
        SettingRanges::inForce(*SettingRanges::find(kPeriodKey), storedValue(kPeriodKey, fields[period].text));
    const long timeoutRead = storedValue(kTimeoutKey, fields[timeout].text);
    // Equal values are refused: time-out 5 with period 5 is refused, time-out 6 with period 5
    // passes.
    if (timeoutRead > periodRead) return false;
    const wxString seconds = Translations::getString("SECS_LABEL");
    *index = timeout;
    *message = wxString::Format(
        "%s (%ld %s) must be longer than %s (%ld %s): a server link is checked once a period, so every link "
        "would be dropped. Nothing was saved.",
        fields[timeout].label, timeoutRead, seconds, fields[period].label, periodRead, seconds);
    // `index` and `message` are written only on this path.
    return true;
}
