#include "gui/NativeGuiPrompts.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "foundation/ProductInfo.h"

GuiPrompts* createNativeGuiPrompts() { return new NativeGuiPrompts; }

void NativeGuiPrompts::showMessage(wxWindow* parent, const wxString& text, long style) {
    wxMessageDialog dialog(parent, text, ProductInfo::clientName, style);
    dialog.ShowModal();
}

int NativeGuiPrompts::askQuestion(wxWindow* parent, const wxString& text, long style, const wxString& yesLabel,
                                  const wxString& noLabel, const wxString& cancelLabel) {
    wxMessageDialog dialog(parent, text, ProductInfo::clientName, style);
    if (style & wxCANCEL)
        dialog.SetYesNoCancelLabels(yesLabel.empty() ? wxString("Yes") : yesLabel,
                                    noLabel.empty() ? wxString("No") : noLabel,
                                    cancelLabel.empty() ? wxString("Cancel") : cancelLabel);
    else
        dialog.SetYesNoLabels(yesLabel.empty() ? wxString("Yes") : yesLabel, noLabel.empty() ? wxString("No") : noLabel);
    const int answer = dialog.ShowModal();
    return answer == wxID_YES || answer == wxID_NO ? answer : wxID_CANCEL;
}

bool NativeGuiPrompts::askText(wxWindow* parent, const wxString& message, const wxString& initial, wxString* text) {
    wxTextEntryDialog dialog(parent, message, ProductInfo::clientName, initial, wxOK | wxCANCEL);
    if (dialog.ShowModal() != wxID_OK) return false;
    *text = dialog.GetValue();
    return true;
}

bool NativeGuiPrompts::askPassword(wxWindow* parent, const wxString& prompt, bool hideSave, wxString* password,
                                   bool* save) {
    wxDialog dialog(parent, wxID_ANY, ProductInfo::clientName);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, prompt), 0, wxALL, 8);
    auto* field = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(260, -1), wxTE_PASSWORD);
    sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* remember = new wxCheckBox(&dialog, wxID_ANY, "Save password");
    sizer->Add(remember, 0, wxALL, 8);
    remember->Show(!hideSave);
    sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(sizer);
    if (dialog.ShowModal() != wxID_OK) return false;
    *password = field->GetValue();
    *save = !hideSave && remember->GetValue();
    return true;
}

void NativeGuiPrompts::popupMenu(wxWindow* window, wxMenu* menu) { window->PopupMenu(menu); }
