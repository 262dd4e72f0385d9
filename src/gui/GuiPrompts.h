// GuiPrompts: the modal prompts and pop-up menus of the main window, behind an interface so that window
// tests can answer them (a native message dialog cannot be closed from code, and a pop-up menu runs its
// own loop). Main thread only; `parent` may be null.
#pragma once

#include <wx/string.h>

#include "dialogs/DialogPrompts.h"

class wxMenu;
class wxWindow;

// The message box, the question box and the file chooser come from DialogPrompts, which the dialogs use.
class GuiPrompts : public DialogPrompts {
public:
    // A text entry with OK and Cancel. True and the entered text on OK; false on Cancel.
    virtual bool askText(wxWindow* parent, const wxString& message, const wxString& initial, wxString* text) = 0;
    // Asks for a device password on a server of `serverVersion` ("major.minor.revision"), with `message`
    // (which device of which server, and whether the last password was wrong) above the fields; `askUser`
    // shows the user name row (servers from 4.1.9 on). The answer is empty when cancelled; `save` tells
    // whether to remember it (always false when `hideSave`).
    virtual void askPassword(wxWindow* parent, const wxString& title, const wxString& message,
                             const wxString& serverVersion, bool askUser, bool hideSave, wxString* password,
                             bool* save) = 0;
    // Pops `menu` up over `window` at `at` (window coordinates), or at the mouse position when `at` is
    // wxDefaultPosition; returns when the menu has closed.
    virtual void popupMenu(wxWindow* window, wxMenu* menu, const wxPoint& at) = 0;
};

// The native dialogs and menus. The caller owns the result.
GuiPrompts* createNativeGuiPrompts();
