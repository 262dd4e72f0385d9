#include "dialogs/SettingsEntryCheck.h"

#include <climits>

#include "foundation/SettingRanges.h"

namespace {
// The number typed for `key` among `fields` (it fits: the fields before were checked first), else its default.
long typedValue(const std::vector<SettingsEntryCheck::Field>& fields, const wxString& key) {
    const SettingRanges::Range* range = SettingRanges::find(key);
    long value = range ? range->fallback : 0;
    for (const SettingsEntryCheck::Field& field : fields)
        if (range && field.key.CmpNoCase(key) == 0) SettingRanges::fits(*range, field.text, LONG_MIN, LONG_MAX, &value);
    return value;
}
}  // namespace

bool SettingsEntryCheck::refusal(const std::vector<Field>& fields, size_t* index, wxString* message) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& field = fields[i];
        const SettingRanges::Range* range = SettingRanges::find(field.key);
        if (!range) continue;
        const long lowest =
            SettingRanges::lowest(*range, range->above ? typedValue(fields, range->above) : 0, true);
        if (SettingRanges::fits(*range, field.text, lowest, range->highest)) continue;
        *index = i;
        *message = field.label + " " + SettingRanges::expectation(*range, lowest, range->highest) + ": \"" +
                   field.text.Left(40) + "\" does not fit, so nothing was saved.";
        return true;
    }
    return false;
}
