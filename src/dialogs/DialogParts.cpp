#include "dialogs/DialogParts.h"

#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/log.h>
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

// A notebook as wide as all of its tabs (capped at `widest`) and as its pages ask.
void fitNotebook(wxNotebook& book, int widest) {
    book.SetMinSize(wxDefaultSize);
    book.InvalidateBestSize();
    int tabs = 0;
    for (size_t page = 0; page < book.GetPageCount(); ++page)
        tabs += book.GetTextExtent(book.GetPageText(page)).x + kTabPadding;
    book.SetMinSize(wxSize(std::max(std::min(widest, tabs), book.GetBestSize().x), -1));
}

void widenToTexts(wxWindow& window, int widest) {
    for (wxWindow* child : window.GetChildren()) {
        // The controls inside first: a notebook is measured with its pages' fields already widened.
        widenToTexts(*child, widest);
        if (auto* field = dynamic_cast<wxTextCtrl*>(child); field && !field->IsMultiLine()) {
            field->SetMinSize(wxDefaultSize);
            const int wanted = std::min(widest, field->GetTextExtent(field->GetValue()).x + kFieldPadding);
            field->SetMinSize(wxSize(std::max(wanted, field->GetBestSize().x), -1));
            field->InvalidateBestSize();  // and its containers', so that they are measured with it
        } else if (auto* book = dynamic_cast<wxNotebook*>(child)) {
            fitNotebook(*book, widest);
        }
    }
}

// Narrows the fields that widenToTexts widened by `excess` each (not below their own best width), and
// measures the notebooks around them again: the dialog they made too wide for the screen then fits it,
// their values' ends scrolled.
void narrowFields(wxWindow& window, int excess, int widest) {
    for (wxWindow* child : window.GetChildren()) {
        narrowFields(*child, excess, widest);
        if (auto* book = dynamic_cast<wxNotebook*>(child)) fitNotebook(*book, widest);
        if (auto* field = dynamic_cast<wxTextCtrl*>(child); field && !field->IsMultiLine()) {
            const int widened = field->GetMinSize().x;
            field->SetMinSize(wxDefaultSize);  // the field's own best width, not the widened one
            field->InvalidateBestSize();
            field->SetMinSize(wxSize(std::max(field->GetBestSize().x, widened - excess), -1));
            field->InvalidateBestSize();
        }
    }
}

// The toolkit sizes a notebook's pages only once the dialog is shown, after it has placed their controls
// at the sizes they were made with: a list made smaller than its scroll bars then has them laid out at a
// negative size (a toolkit fault on standard error). Each page is laid out at its own size beforehand.
void layOutPages(wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
        if (auto* book = dynamic_cast<wxNotebook*>(child))
            for (size_t page = 0; page < book->GetPageCount(); ++page) {
                wxWindow* panel = book->GetPage(page);
                panel->SetSize(panel->GetBestSize());
                panel->Layout();
            }
        layOutPages(*child);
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

int widestAllowed(const wxWindow& window) {
    const int display = wxDisplay::GetFromWindow(&window);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    return std::max(200, screen.GetWidth() - 40);
}

void widenToTitle(wxDialog& dialog) {
    const int titled = std::min(widestAllowed(dialog), dialog.GetTextExtent(dialog.GetTitle()).x + kTitlePadding);
    if (dialog.GetSize().x < titled) dialog.SetSize(titled, dialog.GetSize().y);
    dialog.Layout();
}

void fit(wxDialog& dialog) {
    const int widest = widestAllowed(dialog);
    widenToTexts(dialog, widest);
    dialog.Fit();
    if (const int excess = dialog.GetSize().x - widest; excess > 0) {
        narrowFields(dialog, excess, widest);
        dialog.Fit();
    }
    widenToTitle(dialog);
    layOutPages(dialog);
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

wxString askText(wxWindow* parent, const wxString& message, const wxString& initial, bool* confirmed) {
    wxTextEntryDialog prompt(parent, message, ProductInfo::clientName, initial, wxOK | wxCANCEL | wxCENTRE);
    prompt.Fit();
    const bool ok = prompt.ShowModal() == wxID_OK;
    if (confirmed) *confirmed = ok;
    return ok ? prompt.GetValue() : initial;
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
