// FakeApplication: an in-memory Application for tests. Configuration values live in a map (keys compared
// ignoring case, like the real configuration); reads return the stored value or the caller's default.
// Threading: every operation locks, so connection threads may read while a test writes.
#pragma once

#include <map>
#include <mutex>

#include "foundation/Application.h"

class FakeApplication : public Application {
public:
    // Test set-up: store a value (numbers and flags are stored as text).
    void set(const wxString& key, const wxString& value);
    void set(const wxString& key, long value);
    // The stored text, or empty when the key is absent.
    wxString get(const wxString& key) const;
    // Deletes one key / every key under `group` ("/AutoShare").
    void remove(const wxString& key);
    void removeGroup(const wxString& group);
    // How many configWrite* calls there were (set() does not count), so tests can see "nothing written".
    int writeCount() const;

    // Lists the group unless refuseGroupReads is set (then readers fall back to reading key by key).
    bool configReadGroup(const wxString& group, ConfigEntries* entries) override;
    bool refuseGroupReads = false;
    wxString getConnectionIpAsString(uint16_t connectionId) override;
    wxString getSSLPeerInfoString(uint16_t connectionId) override;

protected:
    // Text (and Stored): the stored text, or the default; a number or flag: the stored text when it is a
    // number (a flag: not 0), else the default. Every write stores the text and counts.
    bool configRead(const wxString& key, ConfigKind kind, const wxString* defaultText, wxString* out) override;
    bool configWrite(const wxString& key, ConfigKind kind, const wxString& text, bool save) override;

private:
    bool lookup(const wxString& key, wxString* out) const;
    void countWrite();

    mutable std::mutex mutex_;
    std::map<wxString, wxString> values_;  // keys lower-cased
    int writes_ = 0;
};
