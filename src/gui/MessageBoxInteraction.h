// MessageBoxInteraction: the core's message boxes and yes/no questions as native modal dialogs.
// Main thread only.
#pragma once

#include "core/UserInteraction.h"

class MessageBoxInteraction : public UserInteraction {
public:
    void showMessage(const wxString& text, long style, bool standalone) override;
    int askYesNo(const wxString& text, long style) override;
};
