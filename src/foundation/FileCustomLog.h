// FileCustomLog: log target that appends records to a file, one line each:
//   "YYYY-MM-DD HH:MM:SS " + level prefix ("FATAL :", "ERROR :", "WARN  :", "INFO  :") + message + "\n"
// A new or reopened file starts with a "Log Started" line. Each line is written to the file at once (readers
// see it); the file is synced to the storage device at most once a second and when it closes. A text that
// repeats at one level within a second is counted and written as "<text> (repeated N times)" at that level
// (RepeatedLineFilter) once its second has passed: by the next line, or else by the log's flush timer (the
// counts only: the next line's sync or the close's takes them to the device), and at the latest at the close.
// Control characters in a message are escaped (LogLineText), so one record is one line. A path that is a
// symbolic link at construction is resolved then; no later open follows a link. A file that cannot be opened
// posts EVT_DISPLAY_SINGLE_MESSAGE_BOX (LOGFILE_OPEN_ERROR_MSG)
// and records are dropped until a clear opens it. New files are created with mode 0644 (less umask).
//
// Threading: records arrive on any thread (see CustomLog), clears on the main thread; both hold the
// base's mutex while they use the file. The flush is a timer of the program's timer service (not owned),
// armed for the earliest count held back: it writes the due counts under the same mutex on the timer thread,
// and the destructor ends it.
#pragma once

#include <wx/string.h>

#include "CustomLog.h"
#include "RepeatedLineFilter.h"
#include "foundation/TimerService.h"

class FileCustomLog : public CustomLog {
public:
    // The held-back counts are written by a timer of `timers`, which outlive the log.
    FileCustomLog(const wxString& path, TimerService& timers);
    ~FileCustomLog() override;

    // Opens the path for appending (creating it) and writes the "Log Started" line; on failure posts
    // the open-failure message box. Closes any file held before.
    void openLog();
    // Closes the file; records are dropped until the next openLog.
    void closeLog();
    bool isOpen() const { return fd >= 0; }

    // Empties the open file in place (never deletes or re-opens the path) and writes "Log Started".
    void handleClearLog(wxThreadEvent& event) override;

    // The prefix written for a wx log level (seven characters).
    static const char* levelPrefix(unsigned long level);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    void writeLine(const wxString& line);
    void writeFiltered(const std::vector<RepeatedLineFilter::Line>& lines);
    void syncNowAndThen();
    void postOpenFailure(int error);
    // Arms the flush for the earliest count held back, when it would come later or not at all (mutex held).
    void armFlush();
    // The flush timer's action: writes the counts whose window has passed.
    void flushDue();
    void stopFlushes();

    RepeatedLineFilter repeats;
    RepeatedLineFilter::Clock::time_point lastSync;

    wxString path;
    wxString openPath;  // `path`, or the file a link at `path` named at construction
    wxString lineEnd;
    int fd = -1;

    // The flush's state, guarded by `mutex`: no arm once it stops; when it comes (max: not armed).
    bool flushStopping = false;
    RepeatedLineFilter::Clock::time_point flushAt = RepeatedLineFilter::Clock::time_point::max();
    TimerService::Timer flushTimer;  // armed under `mutex`; ended (not under it) by the destructor
};
