/*
 * Rewrites text so that one log record stays one line: control characters become escapes, and an
 * over-long name is cut with its length noted.
 */
#include "LogLineText.h"

namespace {
bool isControl(wxUint32 code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }
}  // namespace

wxString LogLineText::escaped(const wxString& text) {
    bool clean = true;
    // This first pass only looks, so text without control characters comes back unchanged and no
    // new string is built.
    for (wxUniChar ch : text) {
        if (isControl(ch.GetValue())) {
            clean = false;
            break;
        }
    }
    if (clean) return text;
    wxString result;
    result.reserve(text.length() + 8);
    for (wxUniChar ch : text) {
        wxUint32 code = ch.GetValue();
        if (!isControl(code)) {
            result += ch;
            continue;
        }
        switch (code) {
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '\t': result += "\\t"; break;
            // Any other control character becomes a two-digit hex escape: 0x01 gives "\x01", 0x85
            // gives "\x85".
            default: result += wxString::Format("\\x%02X", static_cast<unsigned>(code)); break;
        }
    }
    return result;
}

wxString LogLineText::name(const wxString& name) {
    if (name.length() <= maxNameChars) return name;
    // A 300-character name becomes its first 253 characters and "... (300 characters)".
    return name.Left(maxNameChars) + wxString::Format("... (%zu characters)", name.length());
}
