#include "gui/MessageBoxInteraction.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "dialogs/NoticeBox.h"
#include "dialogs/QuestionBox.h"
#include "foundation/ProductInfo.h"

// A box of the program's own: the toolkit's native box shows neither the icon of `style` nor a headline.
void MessageBoxInteraction::showMessage(const wxString& text, long style, bool standalone) {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    NoticeBox box(!standalone && top && top->IsShown() ? top : nullptr, text, style);
    NoticeBox* outer = shown_;  // a box shown from within another's loop ends first
    shown_ = &box;
    box.show();
    shown_ = outer;
}

void MessageBoxInteraction::endMessage() {
    if (shown_ && shown_->IsModal()) shown_->EndModal(wxID_OK);
}

int MessageBoxInteraction::askYesNo(const wxString& text, long style) {
    // Over the main window while it shows; centred on the screen while it is hidden.
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    QuestionBox box(top && top->IsShown() ? top : nullptr, text, style & ~long(wxCANCEL));
    return box.ask() == wxID_YES ? wxYES : wxNO;
}

bool MessageBoxInteraction::askPassword(const wxString& prompt, wxString* answer) {
    wxPasswordEntryDialog dialog(nullptr, prompt, ProductInfo::clientName, wxString(), wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK) return false;
    *answer = dialog.GetValue();
    return true;
}
