// LogRecorder: collects log records (from every thread) while it exists, for assertions on log texts.
// Create and use on the test's main thread; records of other threads arrive when it flushes.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include <wx/log.h>

class LogRecorder : public wxLog {
public:
    LogRecorder();
    ~LogRecorder() override;

    // True when a record containing `text` arrived.
    bool contains(const wxString& text);
    // How many records contain `text`.
    int count(const wxString& text);
    // Pumps the bus and flushes until a record containing `text` arrives or `timeout` passes.
    bool waitFor(const wxString& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    std::vector<wxString> records();

    std::mutex mutex_;
    std::vector<wxString> records_;
    wxLog* previous_ = nullptr;
};
