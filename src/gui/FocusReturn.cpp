#include "gui/FocusReturn.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

namespace {
// A modal dialog opened since (the next step of what the closed one asked for, as the administration
// dialog after its password prompt) keeps the keyboard: the main window is not raised over it.
bool aModalDialogShows() {
    for (wxWindow* window : wxTopLevelWindows) {
        const auto* dialog = dynamic_cast<const wxDialog*>(window);
        if (dialog && dialog->IsShown() && dialog->IsModal()) return true;
    }
    return false;
}
}  // namespace

FocusReturn::FocusReturn(wxTopLevelWindow* main, wxWindow* target) : main_(main), target_(target) { Register(); }

FocusReturn::~FocusReturn() { Unregister(); }

int FocusReturn::Enter(wxDialog*) { return wxID_NONE; }  // every dialog shows

void FocusReturn::Exit(wxDialog* dialog) {
    // With a task-bar entry the window manager hands the keyboard back itself.
    if (!dialog || dialog->GetParent() != main_ || !main_->HasFlag(wxFRAME_NO_TASKBAR)) return;
    // The toolkit hears of the focus leaving only from the window system, after this: the dialog that has
    // closed is still the active window (or holds the focused control) when it held the keyboard at all.
    wxWindow* focus = wxWindow::FindFocus();
    if (!dialog->IsActive() && (!focus || wxGetTopLevelParent(focus) != dialog)) return;
    wxWeakRef<wxWindow> target(target_);
    wxTopLevelWindow* main = main_;
    main_->CallAfter([main, target] {
        if (!target || !main->IsShown() || main->IsIconized() || aModalDialogShows()) return;
        main->Raise();
        target->SetFocus();
    });
}
