// PosixEventLog: log target that sends every record to the system log (syslog) under the identity
// "Quorvane Client", all at priority LOG_ALERT whatever the record's level. Clearing does nothing. Without a
// system log (nothing listening at /dev/log) the records are lost: reachable() tells beforehand.
// Threading: records arrive on the main thread.
#pragma once

#include "CustomLog.h"

class PosixEventLog : public CustomLog {
public:
    // The system log's socket, where the records go.
    static const char* const socketPath;
    // True when a system log takes records at `path` (a datagram or stream socket that accepts a
    // connection); false on a machine without one, where every record of this target is lost.
    static bool reachable(const char* path = socketPath);

    PosixEventLog();
    ~PosixEventLog() override;

    void handleClearLog(wxThreadEvent& event) override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};
