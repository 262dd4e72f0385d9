// AutoUseLevels: for one state report, the first auto-use rule that covers each device, in the order all,
// server, devicePort, device, port (the level the reports show). A rule covers when its key holds "1".
// Made once per report: it reads every rule of "/AutoShare" at once when the application can list a
// group (else it reads the keys one by one at each question); rules written meanwhile are not seen.
// Threading: one thread; the application's configuration reads lock for themselves.
#pragma once

#include <set>

#include <wx/string.h>

class Application;
class ConnectionEvent;
class DeviceEvent;

class AutoUseLevels {
public:
    explicit AutoUseLevels(Application& app);

    // The server whose devices the next questions are about; reads its all and server rules.
    void selectServer(const ConnectionEvent& server);
    bool serverRuleOn() const { return serverRule_; }
    // "all", "server", "devicePort", "device" or "port"; nullptr when no rule covers the device.
    const char* levelOf(const DeviceEvent& device) const;

private:
    bool ruleOn(const wxString& entryName) const;

    Application& app_;
    bool listed_ = false;
    std::set<wxString> onEntries_;  // when listed: the entry names holding "1", lower case (lookup ignores case)
    wxString qualifier_;            // the selected server's
    bool allRule_ = false;
    bool serverRule_ = false;
};
