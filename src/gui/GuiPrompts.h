// GuiPrompts: the modal prompts and pop-up menus of the main window, behind an interface so that window
// tests can answer them (a native message dialog cannot be closed from code, and a pop-up menu runs its
// own loop). Main thread only; `parent` may be null.
#pragma once

#include <wx/string.h>

class wxMenu;
class wxWindow;

class GuiPrompts {
public:
    virtual ~GuiPrompts() = default;
    // A modal message box with the product caption and `style` (wx message-box bits).
    virtual void showMessage(wxWindow* parent, const wxString& text, long style) = 0;
    // A modal question with the product caption; the three buttons are relabelled with the texts given
    // (an empty text keeps the button's own label). Returns wxID_YES, wxID_NO or wxID_CANCEL (also when
    // the dialog is closed).
    virtual int askQuestion(wxWindow* parent, const wxString& text, long style, const wxString& yesLabel,
                            const wxString& noLabel, const wxString& cancelLabel) = 0;
    // A text entry with OK and Cancel. True and the entered text on OK; false on Cancel.
    virtual bool askText(wxWindow* parent, const wxString& message, const wxString& initial, wxString* text) = 0;
    // Asks for a device password. False when cancelled; `save` tells whether to remember it (always false
    // when `hideSave`).
    virtual bool askPassword(wxWindow* parent, const wxString& prompt, bool hideSave, wxString* password,
                             bool* save) = 0;
    // Pops `menu` up over `window` at the mouse position; returns when the menu has closed.
    virtual void popupMenu(wxWindow* window, wxMenu* menu) = 0;
};

// The native dialogs and menus. The caller owns the result.
GuiPrompts* createNativeGuiPrompts();
