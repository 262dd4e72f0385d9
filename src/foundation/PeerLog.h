// PeerLog: log records that a peer (a server, a reverse client) or a retry of this client causes, as opposed
// to what a user's own action causes. They keep their level in every log target; the log viewer of the
// desktop program does not come to the front for them (a hostile or broken server, or a setting that fails at
// every reconnect, would otherwise take the keyboard away from the user again and again): what the user must
// know of such a cause is told once, where it belongs (the server's row in the main window).
// error() and warning() take a format and its arguments as wxLogError does. Any thread, as wxLog.
#pragma once

#include <utility>

#include <wx/log.h>
#include <wx/string.h>

namespace PeerLog {

// The key of the record's extra value that marks it.
extern const char* const causeKey;

// `text` logged at `level`, marked as a peer's or a retry's.
void log(wxLogLevel level, const wxString& text);

template <typename... Args>
void error(const wxFormatString& format, Args&&... args) {
    log(wxLOG_Error, wxString::Format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warning(const wxFormatString& format, Args&&... args) {
    log(wxLOG_Warning, wxString::Format(format, std::forward<Args>(args)...));
}

// True when the record was logged through this marker.
bool isPeerCaused(const wxLogRecordInfo& info);

}  // namespace PeerLog
