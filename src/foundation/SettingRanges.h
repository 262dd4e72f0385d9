// SettingRanges: the limits of the settings whose values are numbers, one row each: the values the part that
// reads a setting can work with, what it uses instead of a stored value outside them, and the narrower
// lowest value the Advanced Settings dialog takes. The server ping time-out must stay above the ping period
// (the link is checked once a period), so its lowest value is the period's plus one. The TLS port setting
// is a comma-separated list of ports, each of which must fit.
//
// The configuration reads (Application) use the table for stored values (a list is left as stored: an entry
// that is no port matches none), the command interface for writes and the settings dialog for what is typed.
// Stateless; any thread; no I/O.
#pragma once

#include <cstdint>

#include <wx/string.h>

class SettingRanges {
public:
    struct Range {
        const char* key;      // "/Transport/PingInterval"
        long lowest;          // lowest value a stored setting may hold
        long highest;         // highest value
        long fallback;        // the setting's default, used for a stored value that does not fit
        long lowestEntered;   // lowest value the settings dialog takes (at least `lowest`)
        bool list;            // a comma-separated list of such numbers (empty entries allowed)
        const char* above;    // key of a setting this one must exceed, or null
    };

    // The row of `key` (compared without regard to case), or null when the setting has no limits.
    static const Range* find(const wxString& key);
    // Every row, for tests and documents.
    static const Range* begin();
    static const Range* end();

    // True when `text` is a whole decimal number (blanks around it allowed) from `lowest` to `highest`;
    // for a list, when every entry is. `value` receives the number (of a single value).
    static bool fits(const Range& range, const wxString& text, long lowest, long highest, long* value = nullptr);
    // How a stored value is read: its leading decimal number (blanks, a sign, digits; what follows is left
    // aside, as the readers of the configuration always did). True when it has one from `lowest` to `highest`.
    static bool storedFits(const wxString& text, long lowest, long highest);
    // The lowest value of `range` when the setting it must exceed holds `aboveValue` (ignored without one);
    // `entered`: the dialog's lowest instead of the stored one.
    static long lowest(const Range& range, long aboveValue, bool entered = false);
    // What the setting takes: "takes a whole number from 2 to 255", "takes port numbers from 1 to 65535,
    // separated by commas".
    static wxString expectation(const Range& range, long lowest, long highest);
    // The stored form of the default: "7574", "30".
    static wxString fallbackText(const Range& range);
    // "2 to 255".
    static wxString span(long lowest, long highest);
};
