// AdminPrompts: the modal prompts of the server administration dialog (the password, the script's
// questions, text input, file choosers and popup menus), behind an interface so that window tests can
// answer them. Main thread only; parents may be null and are not owned.
#pragma once

#include <wx/string.h>

class wxMenu;
class wxWindow;

class AdminPrompts {
public:
    virtual ~AdminPrompts() = default;
    // The password prompt's line: "Please enter the administrator password of <server>" (the text alone when
    // the name is empty): with several servers, the user sees which one asks.
    static wxString passwordMessage(const wxString& serverName);
    // The administration password of the server named `serverName` (the prompt names it). False when the
    // prompt was cancelled or closed.
    virtual bool askPassword(wxWindow* parent, const wxString& serverName, wxString* password) = 0;
    // A question with Yes and No; true exactly for Yes.
    virtual bool askYesNo(const wxString& text) = 0;
    // A text entry; the text after OK, `initial` after Cancel or closing.
    virtual wxString askText(wxWindow* parent, const wxString& message, const wxString& initial) = 0;
    // A file chooser for saving (with `defaultName`) or for opening an existing file; empty when cancelled.
    virtual wxString chooseFile(wxWindow* parent, bool save, const wxString& defaultName, const wxString& wildcard) = 0;
    // Pops `menu` up over `window` at the mouse position; the chosen item's id, or wxID_NONE.
    virtual int popupMenu(wxWindow* window, wxMenu* menu) = 0;
};

// The native dialogs and menus. The caller owns the result.
AdminPrompts* createNativeAdminPrompts();
