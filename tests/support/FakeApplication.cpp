/*
 * Keeps configuration in a map of lower-cased keys guarded by one mutex. Typed reads and group
 * listings are answered from that map. `configWrite` stores text through `set` and adds to a
 * counter that `set` itself leaves alone, so tests can tell test set-up apart from writes made by
 * the program.
 */
#include "support/FakeApplication.h"

void FakeApplication::set(const wxString& key, const wxString& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lower-casing makes "AutoShare/Enabled" and "autoshare/enabled" the same entry.
    values_[key.Lower()] = value;
}

void FakeApplication::set(const wxString& key, long value) { set(key, wxString::Format("%ld", value)); }

// An absent key leaves `value` empty, because `lookup` writes it only on a hit.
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
    // The trailing "/" keeps group "/a" from matching keys under "/ab".
    wxString prefix = group.Lower() + "/";
    for (auto it = values_.begin(); it != values_.end();)
        it = it->first.StartsWith(prefix) ? values_.erase(it) : std::next(it);
}

bool FakeApplication::configReadGroup(const wxString& group, ConfigEntries* entries) {
    // The list is cleared even when the read is refused.
    entries->clear();
    if (refuseGroupReads) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const wxString prefix = group.Lower() + "/";
    // Only direct children are listed, with the prefix cut off and the name lower-cased; for group
    // "/G", "/g/x" gives "x" and "/g/s/y" is skipped.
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

// For a Text or Stored read that misses with no default, `out` is left untouched. For numbers the
// text must parse as a long and is reformatted, so "007" reads as "7". For flags a stored "7"
// reads as "1", and "abc" gives the default and false.
bool FakeApplication::configRead(const wxString& key, ConfigKind kind, const wxString* defaultText, wxString* out) {
    wxString text;
    long number = 0;
    const bool found = lookup(key, &text);
    if (kind == ConfigKind::Text || kind == ConfigKind::Stored) {
        if (found) *out = text;
        else if (defaultText) *out = *defaultText;
        return found;
    }
    if (!found || !text.ToLong(&number)) {
        *out = defaultText ? *defaultText : wxString();
        return false;
    }
    *out = kind == ConfigKind::Bool ? wxString(number != 0 ? "1" : "0") : wxString::Format("%ld", number);
    return true;
}

// The kind and the save flag are ignored. Every call counts, even one that stores an unchanged
// value.
bool FakeApplication::configWrite(const wxString& key, ConfigKind, const wxString& text, bool) {
    set(key, text);
    countWrite();
    return true;
}

wxString FakeApplication::getConnectionIpAsString(uint16_t) { return wxString(); }
wxString FakeApplication::getSSLPeerInfoString(uint16_t) { return wxString(); }
