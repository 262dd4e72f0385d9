// SettingRanges: the number settings whose stored value can break what reads it, one row each: the values the
// reader can work with, and the rule for a value outside them: it is read as the nearest value that works.
// A ping period is paused as whole seconds counted in 8 bits, so one over 255 is read as 255 (not as its
// low 8 bits); the two DNS service discovery times alike (a lookup wait of 0 is read as the reader's 256 s);
// a number that the reader's type cannot hold is read as the largest or smallest it can. The server ping
// time-out must stay above the ping period (the link is checked once a period, right after the answer to the
// last ping): one that is not, stored or the default, is read as the period + 10 s. Nothing else is limited:
// a setting without a row, or a value within its row, is read as stored.
//
// The configuration reads (Application) apply the table; the command interface refuses only a time-out
// written that is not above the period in force; the settings dialog refuses only that combination.
// Stateless; any thread; no I/O.
#pragma once

#include <wx/string.h>

class SettingRanges {
public:
    struct Range {
        const char* key;           // "/Transport/PingInterval"
        long lowest;               // lowest value the reader works with
        long highest;              // highest value
        long defaultValue;         // the value read when the key is absent (foundation/SettingDefaults)
        const char* above;         // key of a setting this one must exceed, or null
    };

    // What a time-out not above its period is read as: the period + this.
    static constexpr long aboveMargin = 10;

    // The row of `key` (compared without regard to case), or null when the setting has no limits.
    static const Range* find(const wxString& key);
    // Every row, for tests and documents.
    static const Range* begin();
    static const Range* end();

    // The value in force for `value`: `value` when it works, else the nearest value that does. For a setting
    // that must exceed another, `aboveValue` is that one's value in force: a value not above it gives
    // aboveValue + aboveMargin.
    static long inForce(const Range& range, long value, long aboveValue = 0);
    // What `value` is corrected for, for a log line: "takes a whole number from 1 to 255" (a value outside its
    // limits), "must be above /Transport/PingInterval (15)" (one not above the setting it must exceed).
    static wxString expectation(const Range& range, long value, long aboveValue = 0);
    // The number a configuration read takes from `text`: the whole text as a decimal number (blanks around
    // it allowed, saturated at the limits of long); `defaultValue` when it is no number.
    static long storedNumber(const wxString& text, long defaultValue);
    // The text's leading decimal number (blanks, a sign, digits; saturated at the limits of long), as the
    // readers of text settings take it ("5s" is 5); false when it has none.
    static bool leadingNumber(const wxString& text, long* value);
};
