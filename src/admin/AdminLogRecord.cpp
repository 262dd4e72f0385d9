/*
 * Bounds a script's log text and writes it straight to the active log target.
 */
#include "admin/AdminLogRecord.h"

wxString AdminLogRecord::textOf(const std::string& message) {
    if (message.size() <= kMostBytes) return wxString::FromUTF8(message.data(), message.size());
    size_t kept = kMostBytes;
    while (kept > 0 && (static_cast<unsigned char>(message[kept]) & 0xC0) == 0x80) --kept;  // not inside a character
    wxString text = wxString::FromUTF8(message.data(), kept);
    text << " ... (" << (message.size() - kept) << " more bytes left out)";
    return text;
}

void AdminLogRecord::write(wxLogLevel level, const std::string& message) {
    wxLog::OnLog(level, textOf(message), wxLogRecordInfo(__FILE__, __LINE__, __func__, "admin"));
}
