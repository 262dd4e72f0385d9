/*
 * Redirects wx logging into a list while the object lives. The constructor makes it the active
 * target and keeps the old one, and the destructor restores that. records() flushes records
 * buffered by other threads first, then copies the list under the mutex.
 */
#include "UseLogRecorder.h"

#include "support/WxTestApp.h"

UseLogRecorder::UseLogRecorder() {
    testsupport::ensureApp();  // the application's start-up replaces (and deletes) the active log target
    previous_ = wxLog::SetActiveTarget(this);
}

UseLogRecorder::~UseLogRecorder() { wxLog::SetActiveTarget(previous_); }

void UseLogRecorder::DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(message);
}

bool UseLogRecorder::contains(const wxString& text) {
    for (const wxString& record : records())
        if (record.Contains(text)) return true;
    return false;
}

std::vector<wxString> UseLogRecorder::records() {
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}
