/*
 * Wraps one wxFileConfig behind mutex_. open picks the path, lets ConfigFileCheck accept it and
 * opens the accepted file. Writes change the in-memory configuration; when they save, flushLocked
 * serialises it into a string and hands it to ConfigFileWriter::replace. dirty_ marks writes not
 * yet saved, which flush, the next saving write and close save. totals_ caches entry and byte
 * counts for usage: accountedWriteLocked adjusts them, and deletes drop them. Public methods lock
 * and call only the Locked helpers, as the mutex is not recursive.
 */
#include "core/ConfigStore.h"

#include <algorithm>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/stdpaths.h>

#include "core/ConfigFileCheck.h"
#include "core/ConfigFileWriter.h"

namespace {
// Umask for any file wxFileConfig writes by itself; ConfigFileWriter sets 0600 on its own.
constexpr int kOwnerOnly = 0077;  // umask for files wx makes: the configuration holds passwords and hooks

// Collects what the configuration writes out in one string that grows by doubling: the toolkit's memory
// stream grows by each line's size, which copies the whole text again for every line (seconds for a file of
// half a megabyte), on the main thread.
class ByteStringOutputStream : public wxOutputStream {
public:
    explicit ByteStringOutputStream(std::string* bytes) : bytes_(bytes) {}

protected:
    // Appends every byte and reports the full size, so the stream never sees a short write.
    size_t OnSysWrite(const void* buffer, size_t size) override {
        bytes_->append(static_cast<const char*>(buffer), size);
        return size;
    }
    // Tell is the length gathered so far.
    wxFileOffset OnSysTell() const override { return static_cast<wxFileOffset>(bytes_->size()); }

private:
    std::string* bytes_;
};
}  // namespace

ConfigStore::ConfigStore() = default;
ConfigStore::~ConfigStore() { close(); }

wxString ConfigStore::open(const wxString& requestedPath, wxString* logLine) {
    wxMutexLocker lock(mutex_);
    wxString path;
    if (!requestedPath.empty()) {
        wxFileName name(requestedPath);
        name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE);
        path = name.GetFullPath();
        *logLine = wxString::Format("Using config at %s", path);
    } else {
        // Without a requested path, a qvui.ini beside the executable wins over the per-user file.
        wxFileName besideExe(wxStandardPaths::Get().GetExecutablePath());
        besideExe.SetFullName("qvui.ini");
        if (besideExe.FileExists()) {
            path = besideExe.GetFullPath();
            *logLine = wxString::Format("Found config in executable path, using %s", path);
        } else {
            path = wxFileConfig::GetLocalFile("qvui").GetFullPath();
            *logLine = wxString::Format("Using config at %s", path);
        }
    }
    // Nothing is read from a file that other users could have written: it holds commands the client runs.
    ConfigFileCheck::Verdict verdict = ConfigFileCheck::inspect(path);
    // A refusal leaves config_ empty, so isOpen is false and every read gives its default. The
    // path is still returned for the caller's message.
    if (!verdict.accepted) {
        refusal_ = verdict.refusal;
        return path;
    }
    // Each note ends with a line break; stripping the last one keeps the caller from logging an
    // empty record.
    if (!verdict.notes.empty()) *logLine += "\n" + verdict.notes.Strip(wxString::trailing);
    // For a link this is the target, so saves rename over the target and the link stays as it is.
    file_ = verdict.file;
    config_.reset(new wxFileConfig(wxEmptyString, wxEmptyString, file_, wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    config_->SetUmask(kOwnerOnly);
    return path;
}

bool ConfigStore::flushLocked() {
    if (!config_) return false;
    std::string bytes;
    ByteStringOutputStream out(&bytes);
    // The whole configuration is written to memory as UTF-8 first, so the file is untouched until
    // the complete text exists.
    if (!config_->Save(out, wxConvUTF8)) {
        wxLogError("Configuration not saved: it cannot be written out");
        // dirty_ stays set after a failure, so the next flush or close tries again.
        dirty_ = true;
        return false;
    }
    wxString error;
    if (!ConfigFileWriter::replace(file_, bytes, &error)) {
        wxLogError("Configuration not saved: %s", error);
        dirty_ = true;
        return false;
    }
    dirty_ = false;
    return true;
}

bool ConfigStore::unchangedLocked(const wxString& key, const wxString& stored) {
    wxString old;
    // Expansion is off, so the raw text is compared: a stored "$HOME/x" equals a new "$HOME/x",
    // not its expansion.
    config_->SetExpandEnvVars(false);
    const bool existed = config_->Read(key, &old);
    config_->SetExpandEnvVars(true);
    return existed && old == stored;
}

bool ConfigStore::writeString(const wxString& key, const wxString& value) {
    wxMutexLocker lock(mutex_);
    // An unchanged value still saves earlier unsaved writes if any wait; otherwise it returns true
    // without touching the file.
    if (config_ && unchangedLocked(key, value)) return !dirty_ || flushLocked();
    return config_ && accountedWriteLocked(key, value, [&] { return config_->Write(key, value); }) && flushLocked();
}

bool ConfigStore::writeStringUnsaved(const wxString& key, const wxString& value) {
    wxMutexLocker lock(mutex_);
    // No save here; dirty_ leaves the change for the next flush.
    if (!config_ || !accountedWriteLocked(key, value, [&] { return config_->Write(key, value); })) return false;
    dirty_ = true;
    return true;
}

bool ConfigStore::writeBool(const wxString& key, bool value) {
    wxMutexLocker lock(mutex_);
    // The bool is compared and accounted as the text 1 or 0.
    const wxString stored = value ? "1" : "0";
    if (config_ && unchangedLocked(key, stored)) return !dirty_ || flushLocked();
    return config_ && accountedWriteLocked(key, stored, [&] { return config_->Write(key, value); }) && flushLocked();
}

bool ConfigStore::writeInt(const wxString& key, int value, bool flush) {
    wxMutexLocker lock(mutex_);
    // The same text as the long written below, e.g. 42 gives "42".
    const wxString stored = wxString::Format("%ld", static_cast<long>(value));
    // With flush false, an unchanged value returns true and leaves pending writes waiting.
    if (config_ && unchangedLocked(key, stored)) return !flush || !dirty_ || flushLocked();
    if (!config_ || !accountedWriteLocked(key, stored, [&] { return config_->Write(key, static_cast<long>(value)); }))
        return false;
    dirty_ = true;
    // With flush false, the change stays unsaved and the call reports success.
    return !flush || flushLocked();
}

bool ConfigStore::accountedWriteLocked(const wxString& key, const wxString& stored, const std::function<bool()>& write) {
    // Only a key spelled as the count spells it ("/Group/Entry") can be accounted for; any other write makes
    // the next count start afresh.
    const bool plain = totals_.valid && key.StartsWith("/") && !key.EndsWith("/") && key.Find("//") == wxNOT_FOUND &&
                       key.Find("/./") == wxNOT_FOUND && key.Find("/../") == wxNOT_FOUND && !key.EndsWith("/.") &&
                       !key.EndsWith("/..");
    // The old value is read as stored, before the write, to learn how many bytes it held.
    wxString old;
    bool existed = false;
    if (plain) {
        config_->SetExpandEnvVars(false);
        existed = config_->Read(key, &old);
        config_->SetExpandEnvVars(true);
    }
    // After a failed write the totals are dropped rather than guessed.
    if (!write()) {
        totals_.valid = false;
        return false;
    }
    if (!plain) {
        totals_.valid = false;
        return true;
    }
    // Example: a new key "/General/Language" adds one entry and 17 bytes, the same length
    // countLocked gives as "/General", a separator and "Language". Writing "de" then adds 2, while
    // changing an existing "en" to "fr" subtracts 2 and adds 2. std::min keeps the size_t total
    // from wrapping below zero.
    const size_t oldBytes = existed ? old.utf8_str().length() : 0;
    if (!existed) {
        ++totals_.entries;
        totals_.bytes += key.utf8_str().length();
    }
    totals_.bytes = totals_.bytes - std::min(oldBytes, totals_.bytes) + stored.utf8_str().length();
    return true;
}

bool ConfigStore::readString(const wxString& key, wxString* out) {
    wxMutexLocker lock(mutex_);
    return config_ && config_->Read(key, out);
}

// Without a file, out gets the default and false is returned.
bool ConfigStore::readString(const wxString& key, wxString* out, const wxString& defaultValue) {
    wxMutexLocker lock(mutex_);
    if (!config_) {
        *out = defaultValue;
        return false;
    }
    return config_->Read(key, out, defaultValue);
}

wxString ConfigStore::readString(const wxString& key, const wxString& defaultValue) {
    wxString value;
    readString(key, &value, defaultValue);
    return value;
}

bool ConfigStore::readLong(const wxString& key, long* out, long defaultValue) {
    wxMutexLocker lock(mutex_);
    if (!config_) {
        *out = defaultValue;
        return false;
    }
    return config_->Read(key, out, defaultValue);
}

long ConfigStore::readLong(const wxString& key, long defaultValue) {
    long value = defaultValue;
    readLong(key, &value, defaultValue);
    return value;
}

int ConfigStore::readInt(const wxString& key, int defaultValue) {
    // Read as a long, then narrowed to int.
    return static_cast<int>(readLong(key, static_cast<long>(defaultValue)));
}

bool ConfigStore::readBool(const wxString& key, bool defaultValue) {
    wxMutexLocker lock(mutex_);
    bool value = defaultValue;
    // Without a file, the default is returned.
    if (config_) config_->Read(key, &value, defaultValue);
    return value;
}

bool ConfigStore::readStoredString(const wxString& key, wxString* out) {
    wxMutexLocker lock(mutex_);
    if (!config_) return false;
    // Switched back on afterwards, because the other reads expect expansion.
    config_->SetExpandEnvVars(false);
    bool found = config_->Read(key, out);
    config_->SetExpandEnvVars(true);
    return found;
}

bool ConfigStore::exists(const wxString& key) {
    wxMutexLocker lock(mutex_);
    return config_ && config_->Exists(key);
}

bool ConfigStore::deleteEntry(const wxString& key) {
    wxMutexLocker lock(mutex_);
    totals_.valid = false;
    // false keeps the group even when this was its last entry. The next usage call counts afresh.
    return config_ && config_->DeleteEntry(key, false) && flushLocked();
}

bool ConfigStore::deleteGroup(const wxString& group) {
    wxMutexLocker lock(mutex_);
    totals_.valid = false;
    return config_ && config_->DeleteGroup(group) && flushLocked();
}

void ConfigStore::readGroup(const wxString& group, std::vector<std::pair<wxString, wxString>>* entries) {
    wxMutexLocker lock(mutex_);
    entries->clear();
    wxString value;
    // value is reused for each entry. Names are relative to group, which visitEntriesLocked makes
    // the current path.
    visitEntriesLocked(group, [&](const wxString& name) {
        if (config_->Read(name, &value)) entries->emplace_back(name, value);
    });
}

bool ConfigStore::usage(const wxString& key, Application::ConfigUsage* usage) {
    wxMutexLocker lock(mutex_);
    if (!config_) return false;
    *usage = Application::ConfigUsage{};
    // Expansion is off for the count and the key read, so usage measures stored text, the measure
    // accountedWriteLocked keeps.
    config_->SetExpandEnvVars(false);
    if (!totals_.valid) {
        Application::ConfigUsage counted;
        // Counted from the root only after a delete, a failed or unusual write, deleteAll or close
        // has dropped the totals.
        countLocked("/", &counted);
        totals_ = Totals{counted.entries, counted.bytes, true};
    }
    usage->entries = totals_.entries;
    usage->bytes = totals_.bytes;
    wxString value;
    usage->keyExists = !key.empty() && config_->Read(key, &value);
    if (usage->keyExists) usage->keyBytes = value.utf8_str().length();
    config_->SetExpandEnvVars(true);
    return true;
}

void ConfigStore::countLocked(const wxString& group, Application::ConfigUsage* usage) {
    const wxString oldPath = config_->GetPath();
    config_->SetPath(group);
    // The group path plus a separator, so prefixBytes plus the name length equals the full key
    // length: "/General" gives 9, and with "Language" the 17 of "/General/Language".
    const size_t prefixBytes = config_->GetPath().utf8_str().length() + 1;
    wxString name, value;
    long cookie = 0;
    for (bool more = config_->GetFirstEntry(name, cookie); more; more = config_->GetNextEntry(name, cookie)) {
        ++usage->entries;
        usage->bytes += prefixBytes + name.utf8_str().length();
        if (config_->Read(name, &value)) usage->bytes += value.utf8_str().length();
    }
    // Subgroup names are gathered before recursing, because each recursive call changes the
    // current path that this enumeration walks.
    wxArrayString groups;
    for (bool more = config_->GetFirstGroup(name, cookie); more; more = config_->GetNextGroup(name, cookie))
        groups.Add(name);
    for (const wxString& child : groups) countLocked(child, usage);
    // The caller's path is restored, including for the recursive caller one level up.
    config_->SetPath(oldPath);
}

void ConfigStore::visitEntriesLocked(const wxString& group, const std::function<void(const wxString&)>& visit) {
    // Checked first, so a missing group yields no entries and the path is not changed.
    if (!config_ || !config_->HasGroup(group)) return;
    const wxString oldPath = config_->GetPath();
    config_->SetPath(group);
    wxString name;
    long cookie = 0;
    for (bool more = config_->GetFirstEntry(name, cookie); more; more = config_->GetNextEntry(name, cookie))
        visit(name);
    config_->SetPath(oldPath);
}

bool ConfigStore::flush() {
    wxMutexLocker lock(mutex_);
    // True without any write when nothing waits.
    return !dirty_ || flushLocked();
}

void ConfigStore::deleteAll() {
    wxMutexLocker lock(mutex_);
    totals_.valid = false;
    if (config_) config_->DeleteAll();
    // Once everything is deleted, nothing waits to be saved.
    dirty_ = false;
}

void ConfigStore::close() {
    wxMutexLocker lock(mutex_);
    totals_.valid = false;
    // A failed save is only logged by flushLocked; the configuration is closed either way.
    if (dirty_) flushLocked();
    dirty_ = false;
    config_.reset();
}
