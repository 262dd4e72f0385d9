/*
 * Logs a text with a numeric marker stored in the record's info, which log targets test through
 * isPeerCaused().
 */
#include "PeerLog.h"

namespace PeerLog {

const char* const causeKey = "qv.peerCaused";

void log(wxLogLevel level, const wxString& text) {
    // A disabled level returns before any logger is built.
    if (!wxLog::IsLevelEnabled(level, wxLOG_COMPONENT)) return;
    wxLogger(level, __FILE__, __LINE__, __func__, wxLOG_COMPONENT).Store(causeKey, wxUIntPtr(1)).Log("%s", text);
}

bool isPeerCaused(const wxLogRecordInfo& info) {
    wxUIntPtr value = 0;
    return info.GetNumValue(causeKey, &value) && value != 0;
}

}  // namespace PeerLog
