// MessageBoxInteraction: the core's message boxes and yes/no questions as boxes of the program's own
// (NoticeBox, QuestionBox: the icon of their style, a headline), and the certificate password prompt as a
// native modal dialog.
// Main thread only.
#pragma once

#include "core/UserInteraction.h"

class NoticeBox;

class MessageBoxInteraction : public UserInteraction {
public:
    // Over the main window while it shows; `standalone` (no window of the program's own): centred on the
    // screen, above other windows.
    void showMessage(const wxString& text, long style, bool standalone) override;
    void endMessage() override;
    // Over the main window while it shows. Escape and the close box answer wxNO.
    int askYesNo(const wxString& text, long style) override;
    // A password entry dialog without parent, centred on the screen (OK and Cancel).
    bool askPassword(const wxString& prompt, wxString* answer) override;

private:
    NoticeBox* shown_ = nullptr;  // the message box showing now, if any (it lives on showMessage's stack)
};
