/*
 * Answers which auto-use level covers a device, for one server at a time. The constructor caches
 * the "/AutoShare" entries that hold "1" when the group can be listed. selectServer must come
 * before levelOf, because it sets the qualifier and the two server-wide answers. ruleOn serves
 * every question, either from the cache or from a single configuration read.
 */
#include "core/AutoUseLevels.h"

#include "core/AutoUseKeys.h"
#include "core/UsageHost.h"
#include "foundation/Application.h"
#include "foundation/DeviceEvent.h"

using AutoUseKeys::Level;

AutoUseLevels::AutoUseLevels(Application& app) : app_(app) {
    Application::ConfigEntries entries;
    listed_ = app_.configReadGroup(AutoUseKeys::kGroup, &entries);
    for (const auto& entry : entries)
        if (entry.second == "1") onEntries_.insert(entry.first.Lower());
}

void AutoUseLevels::selectServer(const ConnectionEvent& server) {
    qualifier_ = UsageHost::qualifierOf(server, app_);
    allRule_ = ruleOn(AutoUseKeys::entryName(Level::All, qualifier_));
    serverRule_ = ruleOn(AutoUseKeys::entryName(Level::Server, qualifier_));
}

const char* AutoUseLevels::levelOf(const DeviceEvent& device) const {
    if (allRule_) return AutoUseKeys::levelName(Level::All);
    if (serverRule_) return AutoUseKeys::levelName(Level::Server);
    for (Level level : {Level::DevicePort, Level::Device, Level::Port})
        if (ruleOn(AutoUseKeys::entryName(level, qualifier_, device.idProduct, device.idVendor, device.address)))
            return AutoUseKeys::levelName(level);
    return nullptr;
}

bool AutoUseLevels::ruleOn(const wxString& entryName) const {
    // Both sides are lower-cased, so an entry stored as "S1.4660.1" answers a question about
    // "s1.4660.1".
    if (listed_) return onEntries_.count(entryName.Lower()) != 0;
    wxString value;
    return app_.configReadString(wxString(AutoUseKeys::kGroup) + "/" + entryName, &value) && value == "1";
}
