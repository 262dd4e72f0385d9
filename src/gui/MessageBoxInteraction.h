// MessageBoxInteraction: the core's message boxes, yes/no questions and the certificate password prompt as
// native modal dialogs.
// Main thread only.
#pragma once

#include "core/UserInteraction.h"

class MessageBoxInteraction : public UserInteraction {
public:
    void showMessage(const wxString& text, long style, bool standalone) override;
    // Over the main window while it shows. Escape and the close box answer wxNO.
    int askYesNo(const wxString& text, long style) override;
    // A password entry dialog without parent, centred on the screen (OK and Cancel).
    bool askPassword(const wxString& prompt, wxString* answer) override;
};
