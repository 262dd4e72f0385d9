#include "PosixEventLog.h"

#include <syslog.h>

#include "LogLineText.h"

// Facility LOG_USER: the default facility for programs (glibc would file a 0 under the kernel's).
PosixEventLog::PosixEventLog() { openlog("Quorvane Client", LOG_CONS, LOG_USER); }

PosixEventLog::~PosixEventLog() {
    unbindEvents();
    closelog();
}

void PosixEventLog::handleClearLog(wxThreadEvent&) {}

void PosixEventLog::DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) {
    const wxString line = LogLineText::escaped(msg);  // utf8_str() may point into it: keep it alive
    const wxScopedCharBuffer utf8 = line.utf8_str();
    syslog(LOG_ALERT, "%s", utf8.data() ? utf8.data() : "");
}
