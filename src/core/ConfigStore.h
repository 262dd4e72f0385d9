// ConfigStore: the configuration file (one wxFileConfig) behind one non-recursive mutex.
//
// Keys are full paths ("/General/Language"); lookup ignores letter case and text values pass through
// environment-variable expansion (the file configuration's defaults). A file that other users could have
// written is refused before anything is read (ConfigFileCheck); the file is written whole and owner-only
// (ConfigFileWriter), and a write that cannot be saved returns false after logging why.
// Threading: every operation may be called from any thread; each holds the mutex for its whole duration,
// including the flush, and none calls another while holding it.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <wx/fileconf.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "foundation/Application.h"

class ConfigStore {
public:
    ConfigStore();
    ~ConfigStore();

    // Opens the configuration: `requestedPath` when not empty ("-c"; normalised to an absolute path), else
    // "qvui.ini" beside the executable when it exists, else the per-user file for "qvui". Returns the full
    // path of the file in use. `logLine` receives the message-level lines to log (one or more, separated by
    // line breaks: the caller logs each as a record of its own).
    // When the file is refused, nothing is opened and refusal() says why.
    wxString open(const wxString& requestedPath, wxString* logLine);
    bool isOpen() const { return config_ != nullptr; }
    const wxString& refusal() const { return refusal_; }

    // A saving write of what `key` already holds saves nothing more (only what waits from unsaved writes):
    // a rule switched off again and again (an auto-use that a server keeps refusing) costs no file write.
    bool writeString(const wxString& key, const wxString& value);
    bool writeBool(const wxString& key, bool value);
    bool writeInt(const wxString& key, int value, bool flush);
    // Writes without saving the file: the next flush (flush(), a saving write, close()) saves it.
    bool writeStringUnsaved(const wxString& key, const wxString& value);
    bool readString(const wxString& key, wxString* out);
    bool readString(const wxString& key, wxString* out, const wxString& defaultValue);
    wxString readString(const wxString& key, const wxString& defaultValue);
    bool readLong(const wxString& key, long* out, long defaultValue);
    long readLong(const wxString& key, long defaultValue);
    int readInt(const wxString& key, int defaultValue);
    bool readBool(const wxString& key, bool defaultValue);
    // The text stored for `key`, not expanded; false when absent.
    bool readStoredString(const wxString& key, wxString* out);
    bool exists(const wxString& key);
    bool deleteEntry(const wxString& key);
    bool deleteGroup(const wxString& group);
    // Every entry directly in `group` with its value as readString gives it (into `entries`, replaced),
    // under one hold of the mutex.
    void readGroup(const wxString& group, std::vector<std::pair<wxString, wxString>>* entries);
    // What the whole configuration holds (Application::configUsage), under one hold of the mutex: counted
    // once, then kept up to date by the writes (a delete, or a key spelled otherwise than "/Group/Entry",
    // makes the next call count afresh). False when no file is open.
    bool usage(const wxString& key, Application::ConfigUsage* usage);

    // Saves what was written without saving; true when nothing waits (saved now, or nothing to save).
    bool flush();
    // Deletes every entry and the file itself (the configuration stays open, empty).
    void deleteAll();
    // Flushes and closes the file; operations after this fail (reads give their defaults).
    void close();

private:
    bool flushLocked();
    // True when `key` holds `stored` already (as stored, not expanded).
    bool unchangedLocked(const wxString& key, const wxString& stored);
    // Calls `visit` with the name of each direct entry of `group` (the lock held by the caller); the path
    // is restored afterwards. Nothing when there is no such group.
    void visitEntriesLocked(const wxString& group, const std::function<void(const wxString&)>& visit);
    // Adds the entries of `group` and of every group below it to `usage` (the lock held by the caller; values
    // read as stored).
    void countLocked(const wxString& group, Application::ConfigUsage* usage);
    // Runs `write` (a write of `stored`, the text the entry will hold, at `key`) and keeps the totals right.
    bool accountedWriteLocked(const wxString& key, const wxString& stored, const std::function<bool()>& write);

    wxMutex mutex_;
    std::unique_ptr<wxFileConfig> config_;
    wxString file_;     // the file read and written (a link's target)
    wxString refusal_;  // why open() refused the file
    bool dirty_ = false;
    struct Totals {
        size_t entries = 0;
        size_t bytes = 0;
        bool valid = false;
    };
    Totals totals_;  // what usage() counted, kept up to date by the writes
};
