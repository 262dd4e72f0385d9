// UseLogRecorder: collects log records while it exists (records of other threads arrive when it flushes).
// Main (test) thread only.
#pragma once

#include <mutex>
#include <vector>

#include <wx/log.h>

class UseLogRecorder : public wxLog {
public:
    UseLogRecorder();
    ~UseLogRecorder() override;
    // True when a record containing `text` arrived (flushes records of other threads first).
    bool contains(const wxString& text);
    std::vector<wxString> records();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    std::mutex mutex_;
    std::vector<wxString> records_;
    wxLog* previous_ = nullptr;
};
