// ConfigFileAccess: the program's configuration operations over its file (ConfigStore): each kind of read
// and write of Application as the file's read or write of that type, the group and usage queries, and the
// delayed save of other users' writes (one save a quarter of a second after the first that waits).
//
// Ownership: uses the file and the timer service (neither owned; both outlive it); owns its save timer.
// Threading: reads and writes from any thread (the file locks); saveSoon() and stopSaves() on the main thread.
#pragma once

#include <chrono>

#include <wx/string.h>

#include "core/ConfigStore.h"
#include "core/MainThreadTimers.h"
#include "foundation/Application.h"
#include "foundation/TimerService.h"

class ConfigFileAccess {
public:
    using Kind = Application::ConfigKind;

    ConfigFileAccess(ConfigStore& config, TimerService& timers) : config(config), saves(timers, std::chrono::milliseconds(250), 1) {}

    bool read(const wxString& key, Kind kind, const wxString* defaultText, wxString* out);
    bool write(const wxString& key, Kind kind, const wxString& text, bool save);
    bool readGroup(const wxString& group, Application::ConfigEntries* entries);
    bool usage(const wxString& key, Application::ConfigUsage* usage) { return config.usage(key, usage); }
    bool writeUnsaved(const wxString& key, const wxString& text) { return config.writeStringUnsaved(key, text); }
    bool flush() { return config.flush(); }

    // Saves within a quarter of a second, once for every call until then; at once when no timer runs.
    void saveSoon();
    // Ends the delayed saves (what waits is saved when the file closes).
    void stopSaves() { saves.shutdown(); }

private:
    ConfigStore& config;
    MainThreadTimers saves;
    bool saveWaiting = false;  // main thread
};
