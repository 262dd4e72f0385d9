// GuiPrompts: the modal and modeless prompts of the main window, behind an interface so that window tests
// can answer them (a native message dialog cannot be closed from code). Main thread only.
#pragma once

#include <wx/string.h>

class wxWindow;

class GuiPrompts {
public:
    virtual ~GuiPrompts() = default;
    // A modal message box with the product caption.
    virtual void showMessage(wxWindow* parent, const wxString& text, long style) = 0;
    // One more row in the single modeless message list window.
    virtual void addListedMessage(wxWindow* parent, const wxString& text, long style) = 0;
    // Asks for a device password. Returns false when cancelled; `save` tells whether to remember it.
    virtual bool askPassword(wxWindow* parent, const wxString& prompt, wxString* password, bool* save) = 0;
};

// The native dialogs.
GuiPrompts* createNativeGuiPrompts();
