#include "dialogs/DialogParts.h"

#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/xml/xml.h>

#include <algorithm>

#include "dialogs/WindowPlacement.h"
#include "foundation/ProductInfo.h"

namespace DialogParts {

namespace {
// Room around a field's text (the field's own padding and frame), around a tab's label, and beside a
// title (the window manager's icon and buttons on the title bar).
const int kFieldPadding = 24;
const int kTabPadding = 44;
const int kTitlePadding = 120;

int widestAllowed(const wxWindow& window) {
    const int display = wxDisplay::GetFromWindow(&window);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    return std::max(200, screen.GetWidth() - 40);
}

void widenToTexts(wxWindow& window, int widest) {
    for (wxWindow* child : window.GetChildren()) {
        if (auto* field = dynamic_cast<wxTextCtrl*>(child); field && !field->IsMultiLine()) {
            field->SetMinSize(wxDefaultSize);
            const int wanted = std::min(widest, field->GetTextExtent(field->GetValue()).x + kFieldPadding);
            field->SetMinSize(wxSize(std::max(wanted, field->GetBestSize().x), -1));
        } else if (auto* book = dynamic_cast<wxNotebook*>(child)) {
            book->SetMinSize(wxDefaultSize);
            int tabs = 0;
            for (size_t page = 0; page < book->GetPageCount(); ++page)
                tabs += book->GetTextExtent(book->GetPageText(page)).x + kTabPadding;
            book->SetMinSize(wxSize(std::max(std::min(widest, tabs), book->GetBestSize().x), -1));
        }
        widenToTexts(*child, widest);
    }
}
// The size the layout gives the dialog `name` ("<size>w,h</size>"); 0 x 0 when it gives none.
wxSize layoutSize(const char* name) {
    const wxXmlNode* node = wxXmlResource::Get()->GetResourceNode(name);
    for (const wxXmlNode* child = node ? node->GetChildren() : nullptr; child; child = child->GetNext()) {
        if (child->GetName() != "size") continue;
        long width = 0, height = 0;
        const wxString text = child->GetNodeContent();
        if (text.BeforeFirst(',').ToLong(&width) && text.AfterFirst(',').ToLong(&height) && width > 0 && height > 0 &&
            width < 10000 && height < 10000)
            return wxSize(int(width), int(height));
    }
    return wxSize(0, 0);
}
}  // namespace

void fit(wxDialog& dialog) {
    const int widest = widestAllowed(dialog);
    widenToTexts(dialog, widest);
    const int titled = std::min(widest, dialog.GetTextExtent(dialog.GetTitle()).x + kTitlePadding);
    dialog.Fit();
    if (dialog.GetSize().x < titled) dialog.SetSize(titled, dialog.GetSize().y);
    dialog.Layout();
}

bool load(wxDialog& dialog, wxWindow* parent, const char* name) {
    if (wxXmlResource::Get()->LoadDialog(&dialog, parent, name)) {
        // Loading fits the dialog to its sizer; the layout's own size is the least it may get.
        wxSize least = layoutSize(name);
        least.IncTo(dialog.GetClientSize());
        dialog.SetMinClientSize(least);
        return true;
    }
    wxLogError("The layout has no dialog \"%s\"", name);
    dialog.Create(parent, wxID_ANY, ProductInfo::clientName);
    return false;
}

wxString askText(wxWindow* parent, const wxString& message, const wxString& initial) {
    wxTextEntryDialog prompt(parent, message, ProductInfo::clientName, initial, wxOK | wxCANCEL | wxCENTRE);
    prompt.Fit();
    return prompt.ShowModal() == wxID_OK ? prompt.GetValue() : initial;
}

void removeRow(wxListBox& list, unsigned index) {
    if (index >= list.GetCount()) return;
    list.Delete(index);
    list.DeselectAll();
}

void endModal(wxDialog& dialog, int code) {
    if (dialog.IsModal()) dialog.EndModal(code);
}

int runModal(wxDialog& dialog) {
    fit(dialog);
    WindowPlacement::centre(dialog);
    return dialog.ShowModal();
}

}  // namespace DialogParts
