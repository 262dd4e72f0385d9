/*
 * Formats one log record as a newline-terminated viewer line: a local timestamp, then a level
 * prefix, then the message.
 */
#include "gui/LogLineFormat.h"

#include <wx/datetime.h>

namespace LogLineFormat {

const char* prefix(unsigned long level) {
    switch (level) {
        case 0: return "FATAL :";
        case 1: return "ERROR :";
        case 2: return "WARN  :";
        // Every level above 2, including unknown ones, is shown as INFO.
        default: return "INFO  :";
    }
}

wxString line(unsigned long level, time_t timestamp, const wxString& message) {
    const wxString when = wxDateTime(timestamp).Format("%Y-%m-%d %H:%M:%S");
    return wxString::Format("%s %s%s\n", when, prefix(level), message);
}

}  // namespace LogLineFormat
