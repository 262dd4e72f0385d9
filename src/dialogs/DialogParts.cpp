#include "dialogs/DialogParts.h"

#include <wx/textdlg.h>

#include "foundation/ProductInfo.h"

namespace DialogParts {

bool load(wxDialog& dialog, wxWindow* parent, const char* name) {
    if (wxXmlResource::Get()->LoadDialog(&dialog, parent, name)) return true;
    wxLogError("The layout has no dialog \"%s\"", name);
    dialog.Create(parent, wxID_ANY, ProductInfo::clientName);
    return false;
}

wxString askText(wxWindow* parent, const wxString& message, const wxString& initial) {
    wxTextEntryDialog prompt(parent, message, ProductInfo::clientName, initial, wxOK | wxCANCEL | wxCENTRE);
    prompt.Fit();
    return prompt.ShowModal() == wxID_OK ? prompt.GetValue() : initial;
}

void endModal(wxDialog& dialog, int code) {
    if (dialog.IsModal()) dialog.EndModal(code);
}

int runModal(wxDialog& dialog, bool fit) {
    if (fit) dialog.Fit();
    dialog.Centre(wxBOTH);
    return dialog.ShowModal();
}

}  // namespace DialogParts
