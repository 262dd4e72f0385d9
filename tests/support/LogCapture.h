// LogCapture: collects log records (from every thread) while it exists, for assertions on log texts.
// Create and use on the test's main thread; records of other threads arrive when the capture flushes.
// It makes sure the test application exists first (the application's start-up replaces the active log target),
// turns logging on at every level, and puts the previous target back when destroyed.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include <wx/log.h>

class LogCapture : public wxLog {
public:
    LogCapture();
    ~LogCapture() override;

    // True when a record containing `text` arrived (flushes thread records first).
    bool contains(const wxString& text);
    // How many records contain `text` (flushes thread records first).
    int count(const wxString& text);
    // Pumps the bus and flushes until a record containing `text` arrives or `timeout` passes.
    bool waitFor(const wxString& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every record so far, one text each.
    std::vector<wxString> records();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    std::mutex mutex_;
    std::vector<wxString> records_;
    wxLog* previous_ = nullptr;
};
