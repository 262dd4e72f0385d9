// PosixEventLog: log target that sends every record to the system log (syslog) under the identity
// "Quorvane Client", all at priority LOG_ALERT whatever the record's level. Clearing does nothing.
// Threading: records arrive on the main thread.
#pragma once

#include "CustomLog.h"

class PosixEventLog : public CustomLog {
public:
    PosixEventLog();
    ~PosixEventLog() override;

    void handleClearLog(wxThreadEvent& event) override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};
