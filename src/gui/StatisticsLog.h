// StatisticsLog: the latency statistics file. One line per ping time,
// "YYYY-MM-DD HH:MM:SS,<connection name>,<connection id>,<milliseconds, six decimals>\n" in local time
// and UTF-8, appended to the file, which is opened and closed again for every line (so other programs
// may read or move it in between). A new file gets mode 0644 whatever the process's file-creation mask.
// Control characters in the connection name (which the server chooses) are written as blanks, so one
// sample stays one line; commas are kept (they add fields). No window headers; main thread only.
#pragma once

#include <ctime>
#include <string>

#include <wx/string.h>

class ConnectionLatencyStatisticPayload;

class StatisticsLog {
public:
    static constexpr const char* fileName = "qv_statistics.csv";

    // The user's documents folder, the path separator and the file name.
    static wxString defaultPath();
    // The line of `sample` written at `when`.
    static std::string line(const ConnectionLatencyStatisticPayload& sample, time_t when);

    explicit StatisticsLog(const wxString& path) : path_(path) {}
    const wxString& path() const { return path_; }

    // Appends the line of `sample` (time now). False when the file could not be opened: the sample is
    // dropped, the next one tries again. Write errors are not reported.
    bool append(const ConnectionLatencyStatisticPayload& sample) const;

private:
    wxString path_;
};
