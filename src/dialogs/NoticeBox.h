// NoticeBox: a modal message with an OK button, built like QuestionBox (its icon beside the text, a first
// paragraph followed by a blank line shown as a bold headline), for what the core tells through its
// UserInteraction: the outcome of the service installation after the window has gone, the replies of a
// desktop run. The toolkit's native message box on this desktop shows neither an icon nor a headline. Return, Escape and the close box answer OK. Without a parent it opens centred on the screen
// and stays above other windows.
// Main thread only; `parent` may be null and is not owned.
#pragma once

#include <wx/dialog.h>

class NoticeBox : public wxDialog {
public:
    NoticeBox(wxWindow* parent, const wxString& text, long style);

    // Shows the box and returns when the user has closed it.
    void show();
};
