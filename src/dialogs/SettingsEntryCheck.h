// SettingsEntryCheck: what the Advanced Settings dialog takes before anything is saved. Every field of a
// setting with limits (foundation/SettingRanges) must hold a whole number the setting can work with, from
// the dialog's lowest value up; the ping time-out must be above the ping period typed beside it; the TLS
// port field a list of port numbers. A field that does not fit is refused with a message naming the field
// and the range it takes, as the server entry checks do.
// No window headers, no state; main thread (the dialog's).
#pragma once

#include <vector>

#include <wx/string.h>

class SettingsEntryCheck {
public:
    struct Field {
        wxString key;    // the setting ("/Transport/PingInterval"); a key without limits always fits
        wxString label;  // the field's label as the dialog shows it ("Server ping period")
        wxString text;   // what is typed
    };
    // The first field its setting cannot use: `index` and the message for the user; false when all fit.
    static bool refusal(const std::vector<Field>& fields, size_t* index, wxString* message);
};
