// The log viewer's line for one log record: "YYYY-MM-DD HH:MM:SS <prefix><message>\n" in local time,
// with the level prefix "FATAL :", "ERROR :", "WARN  :" or "INFO  :". No window headers; any thread.
#pragma once

#include <ctime>

#include <wx/string.h>

namespace LogLineFormat {
const char* prefix(unsigned long level);
wxString line(unsigned long level, time_t timestamp, const wxString& message);
// Levels that bring the viewer to the front (fatal, error, warning).
inline bool raisesViewer(unsigned long level) { return level <= 2; }
}  // namespace LogLineFormat
