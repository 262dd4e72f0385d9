// FileCustomLog: log target that appends records to a file, one line each:
//   "YYYY-MM-DD HH:MM:SS " + level prefix ("FATAL :", "ERROR :", "WARN  :", "INFO  :") + message + "\n"
// A new or reopened file starts with a "Log Started" line. Each line is written to the file at once (readers
// see it); the file is synced to the storage device at most once a second and when it closes. A text that
// repeats at one level within a second is counted and written as "<text> (repeated N times)" at that level
// (RepeatedLineFilter) once its second has passed: by the next line, or else by the log's flush thread, and
// at the latest at the close.
// Control characters in a message are escaped (LogLineText), so one record is one line. A path that is a
// symbolic link at construction is resolved then; no later open follows a link. A file that cannot be opened
// posts EVT_DISPLAY_SINGLE_MESSAGE_BOX (LOGFILE_OPEN_ERROR_MSG)
// and records are dropped until a clear opens it. New files are created with mode 0644 (less umask).
//
// Threading: records arrive on any thread (see CustomLog), clears on the main thread; both hold the
// base's mutex while they use the file. The log owns one flush thread, started when the first count is held
// back: it sleeps until the earliest held count is due (without a time-out while none is), writes the due
// counts under the same mutex, and is stopped by a flag and joined in the destructor.
#pragma once

#include <condition_variable>
#include <thread>

#include <wx/string.h>

#include "CustomLog.h"
#include "RepeatedLineFilter.h"

class FileCustomLog : public CustomLog {
public:
    explicit FileCustomLog(const wxString& path);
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
    // The flush thread: started, or woken when a count held back is due before it would wake (mutex held).
    void wakeFlusher();
    void flushLoop();
    void stopFlusher();

    RepeatedLineFilter repeats;
    RepeatedLineFilter::Clock::time_point lastSync;

    wxString path;
    wxString openPath;  // `path`, or the file a link at `path` named at construction
    wxString lineEnd;
    int fd = -1;

    // Flush thread; the three fields below it are guarded by `mutex`.
    std::thread flusher;
    std::condition_variable_any flusherWake;
    bool flusherStopping = false;
    RepeatedLineFilter::Clock::time_point flusherWakesAt = RepeatedLineFilter::Clock::time_point::max();
};
