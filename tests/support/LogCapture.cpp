/*
 * Collects every message that the wxWidgets log system routes to this object while it lives.
 * Queries flush the records other threads queued, then copy or scan the list under a mutex.
 */
#include "support/LogCapture.h"

#include "support/WxTestApp.h"

LogCapture::LogCapture() {
    testsupport::ensureApp();
    wxLog::EnableLogging(true);
    wxLog::SetLogLevel(wxLOG_Max);
    // SetActiveTarget returns the target it replaces; the destructor hands that one back.
    previous_ = wxLog::SetActiveTarget(this);
}

LogCapture::~LogCapture() {
    // Flushing before the swap lets records still queued by other threads reach this target rather
    // than the restored one.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous_);
}

void LogCapture::DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(message);
}

std::vector<wxString> LogCapture::records() {
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

bool LogCapture::contains(const wxString& text) { return count(text) > 0; }

int LogCapture::count(const wxString& text) {
    int n = 0;
    // Each matching record adds one, so a text logged twice counts 2.
    for (const wxString& record : records()) n += record.Contains(text);
    return n;
}

bool LogCapture::waitFor(const wxString& text, std::chrono::milliseconds timeout) {
    return testsupport::pumpUntil([&] { return contains(text); }, timeout);
}
