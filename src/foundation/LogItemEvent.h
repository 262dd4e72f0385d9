// LogItemEvent: the payload of EVT_LOGGED_ITEM (40), one record that the in-memory log target kept;
// the log viewer shows it. Copies copy the record information deeply
// (wxLogRecordInfo copies its extra values).
#pragma once

#include <wx/log.h>
#include <wx/object.h>
#include <wx/string.h>

class LogItemEvent : public wxObject {
public:
    LogItemEvent() = default;
    LogItemEvent(unsigned long level, const wxString& msg, const wxLogRecordInfo& info);

    unsigned long level = 0;  // wx log level (0 fatal ... 8 progress, 100 user)
    wxString msg;
    wxLogRecordInfo info;
};
