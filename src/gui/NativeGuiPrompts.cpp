/*
 * Implements GuiPrompts with modal dialogs built on the stack for each call. askText and
 * chooseFile write their out-parameter only when the user confirms, and askPassword always writes
 * both of its outputs.
 */
#include "gui/NativeGuiPrompts.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "dialogs/QuestionBox.h"
#include "dialogs/SaveablePasswordDialog.h"
#include "foundation/ProductInfo.h"

// The caller takes ownership of the returned object.
GuiPrompts* createNativeGuiPrompts() { return new NativeGuiPrompts; }

void NativeGuiPrompts::showMessage(wxWindow* parent, const wxString& text, long style) {
    wxMessageDialog dialog(parent, text, ProductInfo::clientName, style);
    dialog.ShowModal();
}

int NativeGuiPrompts::askQuestion(wxWindow* parent, const wxString& text, long style, const wxString& yesLabel,
                                  const wxString& noLabel, const wxString& cancelLabel) {
    // This prompt uses the program's own QuestionBox rather than a native dialog, so that all
    // three button labels can be set. Its result code is returned unchanged.
    QuestionBox box(parent, text, style, QuestionBox::Labels{yesLabel, noLabel, cancelLabel});
    return box.ask();
}

bool NativeGuiPrompts::askText(wxWindow* parent, const wxString& message, const wxString& initial, wxString* text) {
    wxTextEntryDialog dialog(parent, message, ProductInfo::clientName, initial, wxOK | wxCANCEL);
    if (dialog.ShowModal() != wxID_OK) return false;
    *text = dialog.GetValue();
    return true;
}

void NativeGuiPrompts::askPassword(wxWindow* parent, const wxString& title, const wxString& message,
                                   const wxString& serverVersion, bool askUser, bool hideSave, wxString* password,
                                   bool* save) {
    // Both outputs are always written from the dialog's getters, and no cancel result is passed
    // back.
    SaveablePasswordDialog prompt(parent, title, serverVersion, askUser, hideSave, message);
    *password = prompt.getPassword();
    *save = prompt.getSave();
}

bool NativeGuiPrompts::chooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard,
                                  wxString* path) {
    // wxFD_FILE_MUST_EXIST allows only existing files. The empty directory and file name leave the
    // starting location to the toolkit.
    wxFileDialog dialog(parent, message, "", "", wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    // Only wxID_CANCEL counts as a refusal; any other result reads the path.
    if (dialog.ShowModal() == wxID_CANCEL) return false;
    *path = dialog.GetPath();
    return true;
}

void NativeGuiPrompts::popupMenu(wxWindow* window, wxMenu* menu, const wxPoint& at) { window->PopupMenu(menu, at); }
