/*
 * Implements the prompts with the toolkit's modal dialogs. Each method blocks until its dialog
 * closes, mapping OK, Yes or a chosen item to the result and anything else to the fallback the
 * interface states.
 */
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/window.h>

#include "admin/AdminPrompts.h"
#include "foundation/ProductInfo.h"

wxString AdminPrompts::passwordMessage(const wxString& serverName) {
    const wxString text = "Please enter the administrator password";
    // Example: "Alpha" gives "Please enter the administrator password of Alpha", and an empty name
    // gives the text alone.
    return serverName.empty() ? text : text + " of " + serverName;
}

namespace {

class NativeAdminPrompts : public AdminPrompts {
public:
    bool askPassword(wxWindow* parent, const wxString& serverName, wxString* password) override {
        wxPasswordEntryDialog prompt(parent, passwordMessage(serverName), "Enter Password", wxEmptyString,
                                     wxOK | wxCANCEL | wxCENTRE);
        // Cancel or the close box leaves *password untouched.
        if (prompt.ShowModal() != wxID_OK) return false;
        *password = prompt.GetValue();
        return true;
    }

    bool askYesNo(const wxString& text) override {
        return wxMessageBox(text, kCaption, wxYES_NO | wxICON_QUESTION) == wxYES;
    }

    wxString askText(wxWindow* parent, const wxString& message, const wxString& initial) override {
        wxTextEntryDialog prompt(parent, message, kCaption, initial, wxOK | wxCANCEL | wxCENTRE);
        return prompt.ShowModal() == wxID_OK ? prompt.GetValue() : initial;
    }

    wxString chooseFile(wxWindow* parent, bool save, const wxString& defaultName, const wxString& wildcard) override {
        // Saving asks before overwriting, opening accepts only an existing file, and the default
        // name is offered only when saving.
        const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        wxFileDialog chooser(parent, save ? "Save File" : "Select File", wxEmptyString, save ? defaultName : wxString(),
                             wildcard, style, wxDefaultPosition, wxDefaultSize, "filedlg");
        return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
    }

    // window must not be null; the toolkit gives wxID_NONE when the menu is dismissed.
    int popupMenu(wxWindow* window, wxMenu* menu) override { return window->GetPopupMenuSelectionFromUser(*menu); }

private:
    const wxString kCaption = ProductInfo::clientName;
};

}  // namespace

// Allocated with new, so the caller deletes it or hands it to a smart pointer.
AdminPrompts* createNativeAdminPrompts() { return new NativeAdminPrompts; }
