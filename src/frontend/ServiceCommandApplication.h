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

    wxString getConnectionIpAsString(uint16_t connectionId) override;
    wxString getSSLPeerInfoString(uint16_t connectionId) override;

    // Sends one command; true with the reply in `reply` (when not null), false when none came.
    static bool send(const wxString& command, wxString* reply = nullptr);

    // The switches of the administrator run that the exit starts: "-u" when the service is to be uninstalled
    // (that wins), "-w" when it is to be restarted, none (nothing to start) otherwise.
    std::vector<std::string> exitSwitches() const;

protected:
    // Application: one command per kind, "CONFIG_READ_STRING", "_LONG", "_INT" or "_BOOL" with the key and the
    // default, if any; the reply is the read's text (false when none came). The service answers
    // "CONFIG_READ_STRING" with the stored text, so a Stored read is the plain one.
    bool configRead(const wxString& key, ConfigKind kind, const wxString* defaultText, wxString* out) override;
    // "CONFIG_WRITE_STRING", "_BOOL" or "_INT" (with the flag to save); true when the service replied.
    bool configWrite(const wxString& key, ConfigKind kind, const wxString& text, bool save) override;
};
