// ServiceCommandApplication: the Application of the service front end. Every configuration read and write
// and both connection queries are commands to the background service over the command interface, so every
// default is the service's; when the service cannot be reached, reads give empty text, 0 or false and
// writes give false.
//
// Threading: any thread; each operation blocks its caller until the service answers (each call uses its
// own connection, so callers on several threads do not wait for each other).
#pragma once

#include <string>
#include <vector>

#include "foundation/Application.h"

class ServiceCommandApplication : public Application {
public:
    // The flags of a front end: auto-find on and serviceFrontEnd set; every other flag false.
    ServiceCommandApplication();

    bool configWriteString(const wxString& key, const wxString& value) override;
    bool configWriteBool(const wxString& key, bool value) override;
    bool configWriteInt(const wxString& key, int value, bool flush) override;
    bool configReadString(const wxString& key, wxString* out) override;
    bool configReadString(const wxString& key, wxString* out, const wxString& defaultValue) override;
    wxString configReadString(const wxString& key, const wxString& defaultValue) override;
    bool configReadLong(const wxString& key, long* out, long defaultValue) override;
    long configReadLong(const wxString& key, long defaultValue) override;
    int configReadInt(const wxString& key, int defaultValue) override;
    bool configReadBool(const wxString& key, bool defaultValue) override;
    // The service answers "CONFIG_READ_STRING" with the stored text, so this is the plain read.
    bool configReadStoredString(const wxString& key, wxString* out) override;
    wxString getConnectionIpAsString(uint16_t connectionId) override;
    wxString getSSLPeerInfoString(uint16_t connectionId) override;

    // Sends one command; true with the reply in `reply` (when not null), false when none came.
    static bool send(const wxString& command, wxString* reply = nullptr);

    // The switches of the administrator run that the exit starts: "-u" when the service is to be uninstalled
    // (that wins), "-w" when it is to be restarted, none (nothing to start) otherwise.
    std::vector<std::string> exitSwitches() const;
};
