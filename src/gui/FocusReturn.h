// FocusReturn: gives the main window the keyboard back when a modal dialog of its own (a dialog of its menus, a box)
// that held the keyboard closes. A window manager usually does so itself, but not for a main window kept out of the
// task bar, as it is while a tray shows its icon (openbox hands the focus to no window then, and typed keys are
// lost): it acts only while the main window has no task-bar entry. Hooks every modal dialog's end (the toolkit's
// modal dialog hook); the main window takes the focus from the event loop, after the dialog has gone, and only while
// it shows. A dialog that closes while the user works elsewhere (it did not hold the keyboard) takes nothing from
// anyone; a dialog over another dialog, or one followed by a modal dialog of its own (a password prompt, then the
// dialog it opens), leaves the keyboard to that one. Made and destroyed on the main thread by the main window's
// controller, which outlives it; `main` and `target` (the control that takes the keys, a child of `main`) are not
// owned.
#pragma once

#include <wx/modalhook.h>

class wxTopLevelWindow;
class wxWindow;

class FocusReturn : public wxModalDialogHook {
public:
    FocusReturn(wxTopLevelWindow* main, wxWindow* target);
    ~FocusReturn() override;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    wxTopLevelWindow* main_;
    wxWindow* target_;
};
