// ManualHubList: edits of the user's manual server list ("/Settings/ManualHubs", entries separated by ","),
// shared by the lookup services whose entries live in it (host:port entries and rendezvous addresses).
// Entries are compared exactly; empty pieces are dropped when the list is written again. Every edit that
// changes the list posts EVT_MANUAL_HUBS_CHANGED (also when the write failed: the list may have changed).
// Stateless; on the main thread (the list's one editor), through the given settings.
#pragma once

#include <wx/string.h>

class Application;

class ManualHubList {
public:
    enum class Change {
        Made,       // the list changed and was saved
        Unchanged,  // nothing to do: the entry was already there (add) or not there (remove)
        NotSaved    // the list changed but could not be saved (the configuration store logged why)
    };
    static const char* const key;  // "/Settings/ManualHubs"

    // Appends `entry` unless the list holds it already.
    static Change add(Application& app, const wxString& entry);
    // Removes every piece equal to `entry`.
    static Change remove(Application& app, const wxString& entry);
};
