// LogItem: one log record kept by the in-memory log target (MemoryCustomLog).
// Plain value; copying copies the record information deeply (wxLogRecordInfo's extra values).
#pragma once

#include <wx/log.h>
#include <wx/object.h>
#include <wx/string.h>

class LogItem : public wxObject {
public:
    LogItem() = default;
    LogItem(unsigned long level, const wxString& msg, const wxLogRecordInfo& info)
        : level(level), msg(msg), info(info) {}

    unsigned long level = 0;  // wx log level: 0 fatal, 1 error, 2 warning, 3 message, 5 info, 6 debug ...
    wxString msg;
    wxLogRecordInfo info;     // source location, component, time stamp, thread id, extra values
};
