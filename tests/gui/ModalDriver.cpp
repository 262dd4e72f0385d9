/*
 * Runs an action on a modal dialog from inside that dialog's modal loop. The constructor starts a
 * repeating 20 ms timer. Each tick looks among the top-level windows for a modal dialog and runs
 * the action on the first one it finds. click and choose send the button and choice events that a
 * user's input would.
 */
#include "ModalDriver.h"

#include <wx/choice.h>
#include <wx/toplevel.h>

namespace {
const int kTickMs = 20;
}

// The time-out becomes a count of ticks: 20000 ms gives 1000 ticks, and anything under 20 ms gives
// 0, so it stops after the first empty tick.
ModalDriver::ModalDriver(std::function<void(wxDialog&)> action, int timeoutMs)
    : action_(std::move(action)), ticksLeft_(timeoutMs / kTickMs) {
    timer_.Bind(wxEVT_TIMER, &ModalDriver::onTimer, this);
    timer_.Start(kTickMs);
}

ModalDriver::~ModalDriver() { timer_.Stop(); }

void ModalDriver::onTimer(wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal()) {
            // Stopping before the action keeps later ticks from running it again on the same
            // dialog while it is still open.
            timer_.Stop();
            ran_ = true;
            action_(*dialog);
            return;
        }
    }
    if (--ticksLeft_ <= 0) timer_.Stop();
}

void ModalDriver::click(wxDialog& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    // When no child has this id, the event goes to the dialog itself.
    event.SetEventObject(button ? button : &dialog);
    (button ? button : &dialog)->GetEventHandler()->ProcessEvent(event);
}

bool ModalDriver::choose(wxDialog& dialog, int id, const wxString& text) {
    auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(id));
    // The match is case-sensitive.
    if (!choice || choice->FindString(text, true) == wxNOT_FOUND) return false;
    choice->SetSelection(choice->FindString(text, true));
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(choice->GetSelection());
    event.SetString(text);
    choice->GetEventHandler()->ProcessEvent(event);
    return true;
}
