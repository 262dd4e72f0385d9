// ModalDriver: acts on the next modal dialog from inside its modal loop, as a user would: a timer looks
// every 20 ms for a modal dialog among the top-level windows and runs the action once on the first it
// finds. The action should end the dialog (a button event); when no dialog shows within the time-out, the
// driver gives up and ran() stays false. Main (test) thread only.
#pragma once

#include <functional>

#include <wx/dialog.h>
#include <wx/timer.h>

class ModalDriver {
public:
    explicit ModalDriver(std::function<void(wxDialog&)> action, int timeoutMs = 20000);
    ~ModalDriver();
    bool ran() const { return ran_; }

    // A button's click event, sent to the button's dialog (the id's handlers run, then the default ones).
    static void click(wxDialog& dialog, int id);
    // Selects item `text` of the list control `id` and sends its choice event; false when it has no such item.
    static bool choose(wxDialog& dialog, int id, const wxString& text);

private:
    void onTimer(wxTimerEvent& event);

    std::function<void(wxDialog&)> action_;
    wxTimer timer_;
    int ticksLeft_;
    bool ran_ = false;
};
