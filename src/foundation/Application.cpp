#include "foundation/Application.h"

wxString Application::toggleFlag(const wxString& key) {
    wxString old;
    const wxString value = configReadString(key, &old) && old == "1" ? "0" : "1";
    configWriteString(key, value);
    return value;
}

bool Application::configWriteUnsaved(const wxString& key, const wxString& text) {
    return configWriteString(key, text);
}

bool Application::configFlush() { return true; }

bool Application::configUsage(const wxString&, ConfigUsage*) { return false; }

bool Application::configReadGroup(const wxString&, ConfigEntries* entries) {
    entries->clear();
    return false;
}
