/*
 * Captures every wx log message as its plain text while the object exists, by becoming the active
 * log target, and hands the previous target back on destruction. Each query flushes first and then
 * searches a copy of the records taken under the mutex.
 */
#include "driver/LogRecorder.h"

#include "support/WxTestApp.h"

LogRecorder::LogRecorder() {
    testsupport::ensureApp();
    wxLog::EnableLogging(true);
    // wxLOG_Max lets no level be filtered out.
    wxLog::SetLogLevel(wxLOG_Max);
    previous_ = wxLog::SetActiveTarget(this);
}

LogRecorder::~LogRecorder() {
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous_);
}

void LogRecorder::DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(message);
}

std::vector<wxString> LogRecorder::records() {
    // Flushing first lets records of other threads reach DoLogRecord before the copy.
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

bool LogRecorder::contains(const wxString& text) { return count(text) > 0; }

int LogRecorder::count(const wxString& text) {
    int n = 0;
    // Counts records, not occurrences: a record holding `text` twice adds one.
    for (const wxString& record : records()) n += record.Contains(text);
    return n;
}

bool LogRecorder::waitFor(const wxString& text, std::chrono::milliseconds timeout) {
    return testsupport::pumpUntil([&] { return contains(text); }, timeout);
}
