// LogItemEvent: the payload of EVT_LOGGED_ITEM (40), one record that the in-memory log target kept;
// the log viewer shows it. Copies (constructor, copyIn) copy the record information deeply.
#pragma once

#include <wx/log.h>
#include <wx/object.h>
#include <wx/string.h>

class LogItemEvent : public wxObject {
public:
    LogItemEvent() = default;
    LogItemEvent(unsigned long level, const wxString& msg, const wxLogRecordInfo& info);
    LogItemEvent(const LogItemEvent& other);
    LogItemEvent& operator=(const LogItemEvent& other);
    void copyIn(const LogItemEvent& other);

    unsigned long level = 0;  // wx log level (0 fatal ... 8 progress, 100 user)
    wxString msg;
    wxLogRecordInfo info;
};
