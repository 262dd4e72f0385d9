#include "gui/NativeGuiPrompts.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/ProductInfo.h"

GuiPrompts* createNativeGuiPrompts() { return new NativeGuiPrompts; }

void NativeGuiPrompts::showMessage(wxWindow* parent, const wxString& text, long style) {
    wxMessageDialog dialog(parent, text, ProductInfo::clientName, style);
    dialog.ShowModal();
}

void NativeGuiPrompts::addListedMessage(wxWindow* parent, const wxString& text, long style) {
    if (!listWindow_) {
        listWindow_ = new wxDialog(parent, wxID_ANY, ProductInfo::clientName, wxDefaultPosition, wxSize(480, 240),
                                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        list_ = new wxListBox(listWindow_, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(list_, 1, wxEXPAND | wxALL, 6);
        listWindow_->SetSizer(sizer);
    }
    const char* mark = (style & wxICON_ERROR) ? "[!] " : (style & wxICON_WARNING) ? "[?] " : "[i] ";
    list_->Append(mark + text);
    listWindow_->Show();
    listWindow_->Raise();
}

bool NativeGuiPrompts::askPassword(wxWindow* parent, const wxString& prompt, wxString* password, bool* save) {
    wxDialog dialog(parent, wxID_ANY, ProductInfo::clientName);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, prompt), 0, wxALL, 8);
    auto* field = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(260, -1), wxTE_PASSWORD);
    sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* remember = new wxCheckBox(&dialog, wxID_ANY, "Save password");
    sizer->Add(remember, 0, wxALL, 8);
    sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(sizer);
    if (dialog.ShowModal() != wxID_OK) return false;
    *password = field->GetValue();
    *save = remember->GetValue();
    return true;
}
