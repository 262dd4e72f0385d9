// SettingsEntryCheck: what the Advanced Settings dialog stores for its number fields and the one combination
// it refuses at Save. A number field stores the decimal value of its text (leading blanks, a sign, digits; 0
// without digits; within an int) raised to the field's lower bound: ping period 2, ping time-out 1, lookup
// period 10, lookup wait and resolution 2; the compression threshold has none. Refused: a ping time-out not
// above the ping period as they would be read (a period over 255 is read as 255), which would drop every
// server link once a period; the message names both fields.
// No window headers, no state; main thread (the dialog's).
#pragma once

#include <vector>

#include <wx/string.h>

class SettingsEntryCheck {
public:
    struct Field {
        wxString key;    // the setting ("/Transport/PingInterval")
        wxString label;  // the field's label as the dialog shows it ("Server ping period")
        wxString text;   // what is typed
    };
    // The number stored for `text` typed in the field of `key`.
    static int storedValue(const wxString& key, const wxString& text);
    // True when the fields hold a ping time-out not above the ping period: `index` is the time-out's field,
    // `message` says why, naming both fields and the values they would have. False when they may be saved.
    static bool refusal(const std::vector<Field>& fields, size_t* index, wxString* message);
};
