// TestApplication: an Application whose configuration lives in a map (keys compared ignoring case, as
// the real file's are). Thread-safe like the real one. Counts writes so tests can see "nothing written".
#pragma once

#include <map>
#include <mutex>

#include "core/Application.h"

class TestApplication : public Application {
public:
    bool configWriteString(const wxString& key, const wxString& value) override;
    bool configWriteBool(const wxString& key, bool value) override;
    bool configWriteInt(const wxString& key, int value, bool flush) override;
    bool configReadString(const wxString& key, wxString* out) override;
    bool configReadString(const wxString& key, wxString* out, const wxString& defaultValue) override;
    wxString configReadString(const wxString& key, const wxString& defaultValue) override;
    bool configReadLong(const wxString& key, long* out, long defaultValue) override;
    long configReadLong(const wxString& key, long defaultValue) override;
    int configReadInt(const wxString& key, int defaultValue) override;
    bool configReadBool(const wxString& key, bool defaultValue) override;
    wxString getConnectionIpAsString(uint16_t) override { return wxString(); }
    wxString getSSLPeerInfoString(uint16_t) override { return wxString(); }

    // Sets a value without counting it as a write.
    void set(const wxString& key, const wxString& value);
    int writeCount() const;

private:
    bool lookup(const wxString& key, wxString* out) const;

    mutable std::mutex lock;
    std::map<wxString, wxString> values;  // key lower-cased
    int writes = 0;
};
