#include "support/FakeApplication.h"

void FakeApplication::set(const wxString& key, const wxString& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key.Lower()] = value;
}

void FakeApplication::set(const wxString& key, long value) { set(key, wxString::Format("%ld", value)); }

wxString FakeApplication::get(const wxString& key) const {
    wxString value;
    lookup(key, &value);
    return value;
}

void FakeApplication::remove(const wxString& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(key.Lower());
}

void FakeApplication::removeGroup(const wxString& group) {
    std::lock_guard<std::mutex> lock(mutex_);
    wxString prefix = group.Lower() + "/";
    for (auto it = values_.begin(); it != values_.end();)
        it = it->first.StartsWith(prefix) ? values_.erase(it) : std::next(it);
}

bool FakeApplication::configReadGroup(const wxString& group, ConfigEntries* entries) {
    entries->clear();
    if (refuseGroupReads) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const wxString prefix = group.Lower() + "/";
    for (const auto& entry : values_)
        if (entry.first.StartsWith(prefix) && entry.first.find('/', prefix.length()) == wxString::npos)
            entries->emplace_back(entry.first.Mid(prefix.length()), entry.second);
    return true;
}

int FakeApplication::writeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

void FakeApplication::countWrite() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++writes_;
}

bool FakeApplication::lookup(const wxString& key, wxString* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = values_.find(key.Lower());
    if (found == values_.end()) return false;
    *out = found->second;
    return true;
}

bool FakeApplication::configWriteString(const wxString& key, const wxString& value) {
    set(key, value);
    countWrite();
    return true;
}

bool FakeApplication::configWriteBool(const wxString& key, bool value) {
    set(key, value ? 1L : 0L);
    countWrite();
    return true;
}

bool FakeApplication::configWriteInt(const wxString& key, int value, bool) {
    set(key, long(value));
    countWrite();
    return true;
}

bool FakeApplication::configReadString(const wxString& key, wxString* out) { return lookup(key, out); }

bool FakeApplication::configReadString(const wxString& key, wxString* out, const wxString& defaultValue) {
    if (lookup(key, out)) return true;
    *out = defaultValue;
    return false;
}

wxString FakeApplication::configReadString(const wxString& key, const wxString& defaultValue) {
    wxString value;
    return lookup(key, &value) ? value : defaultValue;
}

bool FakeApplication::configReadLong(const wxString& key, long* out, long defaultValue) {
    wxString text;
    if (lookup(key, &text) && text.ToLong(out)) return true;
    *out = defaultValue;
    return false;
}

long FakeApplication::configReadLong(const wxString& key, long defaultValue) {
    long value = defaultValue;
    configReadLong(key, &value, defaultValue);
    return value;
}

int FakeApplication::configReadInt(const wxString& key, int defaultValue) {
    return int(configReadLong(key, long(defaultValue)));
}

bool FakeApplication::configReadBool(const wxString& key, bool defaultValue) {
    return configReadLong(key, defaultValue ? 1 : 0) != 0;
}

wxString FakeApplication::getConnectionIpAsString(uint16_t) { return wxString(); }
wxString FakeApplication::getSSLPeerInfoString(uint16_t) { return wxString(); }
