#include "gui/FocusReturn.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

FocusReturn::FocusReturn(wxTopLevelWindow* main, wxWindow* target) : main_(main), target_(target) { Register(); }

FocusReturn::~FocusReturn() { Unregister(); }

int FocusReturn::Enter(wxDialog*) { return wxID_NONE; }  // every dialog shows

void FocusReturn::Exit(wxDialog* dialog) {
    if (!dialog || dialog->GetParent() != main_) return;
    // The toolkit hears of the focus leaving only from the window system, after this: the dialog that has
    // closed is still the active window (or holds the focused control) when it held the keyboard at all.
    wxWindow* focus = wxWindow::FindFocus();
    if (!dialog->IsActive() && (!focus || wxGetTopLevelParent(focus) != dialog)) return;
    wxWeakRef<wxWindow> target(target_);
    wxTopLevelWindow* main = main_;
    main_->CallAfter([main, target] {
        if (!target || !main->IsShown() || main->IsIconized()) return;
        main->Raise();
        target->SetFocus();
    });
}
