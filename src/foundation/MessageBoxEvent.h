// MessageBoxEvent: a user-visible message (already translated) and its message-box style bits.
// Carried by EVT_DISPLAY_COALESCABLE_MESSAGE_BOX and EVT_DISPLAY_SINGLE_MESSAGE_BOX; shown by the main window, or
// logged by the console controller.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class MessageBoxEvent : public wxObject {
public:
    MessageBoxEvent() = default;
    MessageBoxEvent(const wxString& text, int64_t style) : text(text), style(style) {}

    wxString text;
    int64_t style = 0;  // MessageBoxStyle: error, warning or information (OK button in each)
};
