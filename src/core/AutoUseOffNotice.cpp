/*
 * Turns the rules that covered a device into the subset a failed use switches off, and into the
 * sentence that reports it. The rules are named by their translated menu items, in order from the
 * widest rule to the narrowest.
 */
#include "core/AutoUseOffNotice.h"

#include <vector>

#include "foundation/Translations.h"

namespace AutoUseOffNotice {

AutoUseRules::Coverage switchedOff(const AutoUseRules::Coverage& covered, bool deviceLevelsOnly) {
    AutoUseRules::Coverage off = covered;
    // The all and server rules stay on in the copy when only the device levels go off.
    if (deviceLevelsOnly) off.all = off.server = false;
    return off;
}

wxString text(const AutoUseRules::Coverage& off, const wxString& deviceOnServer, int bindResult) {
    // The rules by the menu items that switch them, the widest first.
    const std::pair<bool, const char*> rules[] = {{off.all, "AUTOUSE_ALL_DEVICES_MENU_ITEM"},
                                                  {off.server, "AUTO_USE_DEVICES_ON_HUB_MENU_ITEM"},
                                                  {off.devicePort, "AUTO_USE_DEVICE_PORT_MENU_ITEM"},
                                                  {off.device, "AUTO_USE_DEVICE_MENU_ITEM"},
                                                  {off.port, "AUTO_USE_PORT_MENU_ITEM"}};
    std::vector<wxString> names;
    // Each name is quoted with plain double quotes around its translated text.
    for (const auto& rule : rules)
        if (rule.first) names.push_back("\"" + Translations::getString(rule.second) + "\"");
    if (names.empty()) return wxString();
    wxString list = names.front();
    // Three names A, B and C join as "A, B and C", two as "A and B", and one stands alone.
    for (size_t i = 1; i < names.size(); ++i) list += (i + 1 == names.size() ? " and " : ", ") + names[i];
    // Any code other than 6, 7 or 4, including 0, gives the general reason.
    const wxString why = bindResult == 6   ? "asks for a password"
                         : bindResult == 7 ? "did not take the password"
                         : bindResult == 4 ? "is not open to this user"
                                           : "could not be used";
    return wxString::Format("%s %s switched off: %s %s.", list, names.size() == 1 ? "was" : "were", deviceOnServer,
                            why);
}

}  // namespace AutoUseOffNotice
