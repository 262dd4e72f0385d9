#include "core/ConfigStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>

#include "core/ConfigFileCheck.h"
#include "core/ConfigFileWriter.h"

namespace {
constexpr int kOwnerOnly = 0077;  // umask for files wx makes: the configuration holds passwords and hooks
}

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
    if (!verdict.accepted) {
        refusal_ = verdict.refusal;
        return path;
    }
    if (!verdict.notes.empty()) *logLine += "\n" + verdict.notes.Strip(wxString::trailing);
    file_ = verdict.file;
    config_.reset(new wxFileConfig(wxEmptyString, wxEmptyString, file_, wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    config_->SetUmask(kOwnerOnly);
    return path;
}

bool ConfigStore::flushLocked() {
    if (!config_) return false;
    wxMemoryOutputStream out;
    if (!config_->Save(out, wxConvUTF8)) {
        wxLogError("Configuration not saved: it cannot be written out");
        dirty_ = true;
        return false;
    }
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    wxString error;
    if (!ConfigFileWriter::replace(file_, bytes, &error)) {
        wxLogError("Configuration not saved: %s", error);
        dirty_ = true;
        return false;
    }
    dirty_ = false;
    return true;
}

bool ConfigStore::writeString(const wxString& key, const wxString& value) {
    wxMutexLocker lock(mutex_);
    return config_ && config_->Write(key, value) && flushLocked();
}

bool ConfigStore::writeBool(const wxString& key, bool value) {
    wxMutexLocker lock(mutex_);
    return config_ && config_->Write(key, value) && flushLocked();
}

bool ConfigStore::writeInt(const wxString& key, int value, bool flush) {
    wxMutexLocker lock(mutex_);
    if (!config_ || !config_->Write(key, static_cast<long>(value))) return false;
    dirty_ = true;
    return !flush || flushLocked();
}

bool ConfigStore::readString(const wxString& key, wxString* out) {
    wxMutexLocker lock(mutex_);
    return config_ && config_->Read(key, out);
}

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
    return static_cast<int>(readLong(key, static_cast<long>(defaultValue)));
}

bool ConfigStore::readBool(const wxString& key, bool defaultValue) {
    wxMutexLocker lock(mutex_);
    bool value = defaultValue;
    if (config_) config_->Read(key, &value, defaultValue);
    return value;
}

bool ConfigStore::readStoredString(const wxString& key, wxString* out) {
    wxMutexLocker lock(mutex_);
    if (!config_) return false;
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
    return config_ && config_->DeleteEntry(key, false) && flushLocked();
}

bool ConfigStore::deleteGroup(const wxString& group) {
    wxMutexLocker lock(mutex_);
    return config_ && config_->DeleteGroup(group) && flushLocked();
}

void ConfigStore::readGroup(const wxString& group, std::vector<std::pair<wxString, wxString>>* entries) {
    wxMutexLocker lock(mutex_);
    entries->clear();
    wxString value;
    visitEntriesLocked(group, [&](const wxString& name) {
        if (config_->Read(name, &value)) entries->emplace_back(name, value);
    });
}

void ConfigStore::visitEntriesLocked(const wxString& group, const std::function<void(const wxString&)>& visit) {
    if (!config_ || !config_->HasGroup(group)) return;
    const wxString oldPath = config_->GetPath();
    config_->SetPath(group);
    wxString name;
    long cookie = 0;
    for (bool more = config_->GetFirstEntry(name, cookie); more; more = config_->GetNextEntry(name, cookie))
        visit(name);
    config_->SetPath(oldPath);
}

void ConfigStore::flush() {
    wxMutexLocker lock(mutex_);
    if (dirty_) flushLocked();
}

void ConfigStore::deleteAll() {
    wxMutexLocker lock(mutex_);
    if (config_) config_->DeleteAll();
    dirty_ = false;
}

void ConfigStore::close() {
    wxMutexLocker lock(mutex_);
    if (dirty_) flushLocked();
    dirty_ = false;
    config_.reset();
}
