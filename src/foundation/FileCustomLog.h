// FileCustomLog: log target that appends records to a file, one line each:
//   "YYYY-MM-DD HH:MM:SS " + level prefix ("FATAL :", "ERROR :", "WARN  :", "INFO  :") + message + "\n"
// A new or reopened file starts with a "Log Started" line. Each record is flushed to the storage
// device. Control characters in a message are escaped (LogLineText), so one record is one line. A path
// that is a symbolic link at construction is resolved then; no later open follows a link. A file that cannot be opened posts EVT_DISPLAY_SINGLE_MESSAGE_BOX (LOGFILE_OPEN_ERROR_MSG)
// and records are dropped until a clear opens it. New files are created with mode 0644 (less umask).
//
// Threading: records and clears arrive on the main thread (wxLog and the bus deliver them there).
#pragma once

#include <wx/string.h>

#include "CustomLog.h"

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
    void postOpenFailure(int error);

    wxString path;
    wxString openPath;  // `path`, or the file a link at `path` named at construction
    wxString lineEnd;
    int fd = -1;
};
