// StateReports: the four texts that describe the mirror of servers and devices: the XML state document
// ("GET CLIENT STATE"), the text tree ("LIST"), and the labelled lines of one server ("SERVER INFO") and one
// device ("DEVICE INFO"). These are external formats read by scripts and by the service front end.
//
// Main thread only; each report holds the mirror's lock for its whole run and changes nothing.
// Texts a server supplies (names, nicknames, serials, client ids) are printed in the text reports with
// control characters replaced by spaces, so they cannot forge report lines.
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

class Application;
class StateMirror;

class StateReports {
public:
    StateReports(StateMirror& mirror, Application& app) : mirror_(mirror), app_(app) {}

    wxString stateAsXML();
    // The same document as UTF-8 bytes, built without a wide-text copy (the command interface sends these).
    std::string stateAsUtf8XML();
    wxString stateAsString();
    // Empty when no server has that name (ignoring case).
    wxString serverInfo(const wxString& serverName);
    // Empty when the device is not in the mirror.
    wxString deviceInfo(uint32_t address, uint16_t connectionId);

private:
    StateMirror& mirror_;
    Application& app_;
};
