// ModalScript: drives the modal dialogs of a test from inside their loops. Steps run one after another from
// a timer (which keeps firing inside nested modal loops); a step returns false to be tried again on the next
// tick (waiting for a dialog to open). Clicks are queued, never run inside the timer, so that a dialog the
// click opens runs its loop outside the step. After `limit` every modal dialog still open is ended, so a
// broken script fails its test instead of hanging. Main (test) thread only.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

#include <wx/dialog.h>
#include <wx/timer.h>

class ModalScript : public wxTimer {
public:
    using Step = std::function<bool()>;
    explicit ModalScript(std::chrono::milliseconds limit = std::chrono::seconds(30));
    ~ModalScript() override;

    ModalScript& then(Step step);
    // Common steps.
    ModalScript& waitFor(const char* dialogName);                     // the named dialog is the modal one
    ModalScript& click(const char* control);                          // button, link or check box
    ModalScript& key(int keyCode);                                    // a key through the dialog's key hook
    ModalScript& answerText(const wxString& text, bool ok = true);    // the open text prompt
    ModalScript& select(const char* listBox, std::initializer_list<int> rows);
    ModalScript& setText(const char* control, const wxString& text);
    // Waits until every event queued so far (clicks, keys, bus events, and what their handlers queue in turn)
    // has been handled: a marker is queued behind them, and the step ends once it ran and nothing is left
    // pending. What has not happened then does not come from those events.
    ModalScript& settle();
    ModalScript& close(int code = wxID_CANCEL);                        // ends the dialog under test
    bool finished() const { return steps.empty(); }
    bool timedOut() const { return expired; }

    // The modal dialog that is on top (the last one that became modal), or null.
    static wxDialog* topModal();

    void Notify() override;

private:
    std::deque<Step> steps;
    std::chrono::steady_clock::time_point deadline;
    bool expired = false;
};
