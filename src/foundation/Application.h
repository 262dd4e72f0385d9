// Application: what every controller, dialog and engine part asks of "the application": configuration
// reads and writes, two queries about a server connection, and the switches of this run (RunFlags).
// LocalApplication implements it from its own configuration file; the service front end implements it by
// commands to the background service.
//
// A number setting whose value would break its reader (foundation/SettingRanges) is read as the nearest value
// that works, with one log line a run for each key and value (at most 64 such lines); its file is not
// rewritten.
//
// Threading: the configuration operations may be called from any thread (the implementation locks); the
// flags are written on the main thread and read on any thread (each is atomic).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <wx/object.h>
#include <wx/string.h>

#include "foundation/RunFlags.h"
#include "foundation/SettingDefaults.h"
#include "foundation/SettingRanges.h"

class Application : public wxObject {
public:
    ~Application() override = default;

    // The typed reads and writes, each a call of the two primitives below (configRead, configWrite).
    // Writes flush the file on success; configWriteInt flushes only when `flush` is true.
    bool configWriteString(const wxString& key, const wxString& value);
    bool configWriteBool(const wxString& key, bool value);
    bool configWriteInt(const wxString& key, int value, bool flush);
    // Writes `text` at `key` without saving the file; configFlush(), any saving write or the exit saves it.
    // The default writes and saves at once (configWriteString).
    virtual bool configWriteUnsaved(const wxString& key, const wxString& text);
    // Saves what waits to be saved; true when nothing waits any more. The default has nothing waiting.
    virtual bool configFlush();
    // Reads return true when the key exists; `out` receives the value or the default.
    bool configReadString(const wxString& key, wxString* out);
    bool configReadString(const wxString& key, wxString* out, const wxString& defaultValue);
    wxString configReadString(const wxString& key, const wxString& defaultValue);
    bool configReadLong(const wxString& key, long* out, long defaultValue);
    long configReadLong(const wxString& key, long defaultValue);
    int configReadInt(const wxString& key, int defaultValue);
    bool configReadBool(const wxString& key, bool defaultValue);
    // The same reads of a setting of foundation/SettingDefaults, with its default.
    long configReadLong(const NumberSetting& setting) { return configReadLong(setting.key, setting.defaultValue); }
    int configReadInt(const NumberSetting& setting) { return configReadInt(setting.key, int(setting.defaultValue)); }
    wxString configReadString(const TextSetting& setting) { return configReadString(setting.key, setting.defaultValue); }
    bool configReadBool(const FlagSetting& setting) { return configReadBool(setting.key, setting.defaultValue); }
    // The text stored for `key`, without the environment-variable expansion of the reads above (for
    // requesters outside this process); false when the key is absent.
    bool configReadStoredString(const wxString& key, wxString* out);
    // Every entry directly in `group` ("/AutoShare") with the value configReadString gives for it, names as
    // stored, into `entries` (replaced; empty when the group is absent). False when this application cannot
    // list a group, as the default: callers then read key by key.
    using ConfigEntries = std::vector<std::pair<wxString, wxString>>;
    virtual bool configReadGroup(const wxString& group, ConfigEntries* entries);
    // What the configuration holds: its entries, the bytes of their full names and stored values (UTF-8),
    // and whether `key` is one of them with the bytes of its stored value. False when this application cannot
    // tell, as the default.
    struct ConfigUsage {
        size_t entries = 0;
        size_t bytes = 0;
        bool keyExists = false;
        size_t keyBytes = 0;
    };
    virtual bool configUsage(const wxString& key, ConfigUsage* usage);
    // The peer's numeric IP address / the server certificate's description; empty for an unknown id.
    virtual wxString getConnectionIpAsString(uint16_t connectionId) = 0;
    virtual wxString getSSLPeerInfoString(uint16_t connectionId) = 0;

    // What a typed read or write is about: the primitives read and write each kind as its implementation
    // stores or sends that type (the service front end sends one command per kind).
    enum class ConfigKind {
        Text,    // expanded text
        Stored,  // text as stored, not expanded (reads only)
        Long,    // a number (reads only)
        Int,     // a number within int
        Bool,    // "1" or "0"
    };

    // Flips a "1"/"0" key: one that exists and holds exactly "1" becomes "0", anything else (absent too)
    // becomes "1". Writes the key and returns the new value.
    wxString toggleFlag(const wxString& key);

    RunFlags flags;  // the switches of this run; atomic, read on any thread

protected:
    // The read primitive: true when `key` exists (for a number, holds one). `out` receives the value as text:
    // a number in decimal ("-12"), a flag "1"/"0" (the service's "TRUE"/"FALSE" too); when the key is absent,
    // `defaultText` (a number or flag in that form), if given. An implementation that cannot read at all
    // may leave `out` untouched or give text that is no number: the typed reads then give false, 0 or text
    // as it is.
    virtual bool configRead(const wxString& key, ConfigKind kind, const wxString* defaultText, wxString* out) = 0;
    // The write primitive: writes `text` (a number in decimal, a flag "1"/"0") at `key` as `kind`; saves the
    // file when `save` (always, but for Int). False when it was not written or not saved.
    virtual bool configWrite(const wxString& key, ConfigKind kind, const wxString& text, bool save) = 0;

private:
    // A number read: the text configRead gives for `kind`, its leading decimal number into `value`; false when
    // it holds none. `exact`: the key exists and the text was that number and nothing else.
    bool readNumber(const wxString& key, ConfigKind kind, const wxString& defaultText, long* value, bool* exact);
    // The value in force of the setting `range` must exceed; 0 when it must exceed none.
    long aboveValueOf(const SettingRanges::Range& range);
    // Corrects `value`, read for `key` (from the file or the caller's default), to the nearest value its row
    // works with; true when it changed, the first time for this key and value with a log line.
    bool correctNumber(const wxString& key, const SettingRanges::Range& range, long* value);
    // The same for a text read: its leading number, when it has one, corrected; true when the text changed.
    bool correctText(const wxString& key, wxString* text);
    void noteCorrection(const wxString& key, const wxString& shown, bool stored, const wxString& expectation,
                        long used);

    std::mutex rangeNotesMutex;
    std::set<wxString> rangeNotes;  // "key=value" already logged; bounded
};
