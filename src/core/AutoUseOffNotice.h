// AutoUseOffNotice: what the user is told when a failed use switches auto-use rules off (the rules that
// covered the device, as a failed use does): which rules, by their menu items' names, which device and why,
// so that a rule never goes off without a word. One notice per failed use that switched a rule off: the next
// free device that the rule covered finds it off and gives none.
// No state; main thread (the texts' language).
#pragma once

#include <wx/string.h>

#include "core/AutoUseRules.h"

namespace AutoUseOffNotice {

// The rules of `covered` that a failed use switches off: all five levels, or the device levels only when
// `deviceLevelsOnly`.
AutoUseRules::Coverage switchedOff(const AutoUseRules::Coverage& covered, bool deviceLevelsOnly);

// "\"Auto-Use All Devices\" was switched off: Stick on Test Hub asks for a password." `bindResult` is the
// server's answer to the use (6 password required, 7 wrong password, 4 not authorized, else a failure);
// empty when `off` holds no rule.
wxString text(const AutoUseRules::Coverage& off, const wxString& deviceOnServer, int bindResult);

}  // namespace AutoUseOffNotice
