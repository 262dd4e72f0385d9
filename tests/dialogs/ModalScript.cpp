/*
 * Runs a queue of test steps from a repeating timer, so that they execute inside whatever modal
 * loop is open at the time. Each builder method wraps an action in a Step lambda and appends it
 * through then(). Notify takes the front step and calls it; a step that returns false goes back to
 * the front, so it waits without being overtaken. Every action looks up its target through
 * topModal() when it runs, not when the script is built. Once the deadline passes, Notify drops
 * all steps and ends the top modal dialog on each tick.
 */
#include "ModalScript.h"

#include <memory>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/xrc/xmlres.h>

namespace {
// Null when no dialog is given or the dialog has no child with that XRC name; the steps using it
// then return false and are retried.
wxWindow* named(wxDialog* dialog, const char* name) { return dialog ? dialog->FindWindow(XRCID(name)) : nullptr; }
}  // namespace

ModalScript::ModalScript(std::chrono::milliseconds limit) : deadline(std::chrono::steady_clock::now() + limit) {
    // Fires every 20 ms until stopped; timer events need a running event loop, so no step runs
    // before the test enters one.
    Start(20);
}

// No step may run after the script is gone, since test lambdas often capture locals by reference.
ModalScript::~ModalScript() { Stop(); }

wxDialog* ModalScript::topModal() {
    // Top-level windows are listed in the order they were made: a nested prompt comes after its opener.
    wxDialog* found = nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal()) found = dialog;
    }
    return found;
}

ModalScript& ModalScript::then(Step step) {
    steps.push_back(std::move(step));
    return *this;
}

ModalScript& ModalScript::waitFor(const char* dialogName) {
    // Only the pointer is kept, so the name must outlive the script; string literals do.
    return then([dialogName] {
        wxDialog* top = topModal();
        return top && top->GetName() == dialogName;
    });
}

ModalScript& ModalScript::click(const char* control) {
    return then([control] {
        wxWindow* window = named(topModal(), control);
        if (!window) return false;
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(window)) {
            window->GetEventHandler()->QueueEvent(new wxHyperlinkEvent(link, link->GetId(), link->GetURL()));
        } else if (auto* box = dynamic_cast<wxCheckBox*>(window)) {
            // Toggled before the event is built, so the event's int carries the new state.
            box->SetValue(!box->GetValue());
            auto* event = new wxCommandEvent(wxEVT_CHECKBOX, box->GetId());
            event->SetEventObject(box);
            event->SetInt(box->GetValue() ? 1 : 0);
            window->GetEventHandler()->QueueEvent(event);
        } else {
            auto* event = new wxCommandEvent(wxEVT_BUTTON, window->GetId());
            event->SetEventObject(window);
            window->GetEventHandler()->QueueEvent(event);
        }
        return true;
    });
}

ModalScript& ModalScript::key(int keyCode) {
    return then([keyCode] {
        wxDialog* top = topModal();
        if (!top) return false;
        auto* event = new wxKeyEvent(wxEVT_CHAR_HOOK);
        event->m_keyCode = keyCode;
        event->SetEventObject(top);
        top->GetEventHandler()->QueueEvent(event);
        return true;
    });
}

ModalScript& ModalScript::answerText(const wxString& text, bool ok) {
    return then([text, ok] {
        auto* prompt = dynamic_cast<wxTextEntryDialog*>(topModal());
        if (!prompt) return false;
        if (ok) prompt->SetValue(text);
        // The prompt's own OK handler copies the field into its value.
        auto* event = new wxCommandEvent(wxEVT_BUTTON, ok ? wxID_OK : wxID_CANCEL);
        event->SetEventObject(prompt);
        prompt->GetEventHandler()->QueueEvent(event);
        return true;
    });
}

ModalScript& ModalScript::select(const char* listBox, std::initializer_list<int> rows) {
    // Copied because an initializer_list's array lives only as long as the call.
    std::vector<int> wanted(rows);
    return then([listBox, wanted] {
        auto* box = dynamic_cast<wxListBox*>(named(topModal(), listBox));
        if (!box) return false;
        // Clears any earlier selection; in a single-selection box only the last listed row stays
        // selected.
        box->SetSelection(wxNOT_FOUND);
        for (int row : wanted) box->SetSelection(row);
        return true;
    });
}

ModalScript& ModalScript::setText(const char* control, const wxString& text) {
    return then([control, text] {
        auto* field = dynamic_cast<wxTextCtrl*>(named(topModal(), control));
        if (!field) return false;
        field->SetValue(text);
        return true;
    });
}

ModalScript& ModalScript::settle() {
    auto markerRan = std::make_shared<bool>(false);
    auto queued = std::make_shared<bool>(false);
    // The flags sit in shared_ptr because the lambda's call operator is const, yet its state must
    // survive from one tick to the next.
    return then([markerRan, queued] {
        if (!*queued) {
            *queued = true;
            wxTheApp->CallAfter([markerRan] { *markerRan = true; });
            return false;
        }
        return *markerRan && !wxTheApp->HasPendingEvents();
    });
}

ModalScript& ModalScript::close(int code) {
    return then([code] {
        wxDialog* top = topModal();
        if (!top) return false;
        top->EndModal(code);
        return true;
    });
}

void ModalScript::Notify() {
    if (std::chrono::steady_clock::now() > deadline) {
        expired = true;
        steps.clear();
        // Each later tick takes this branch again and ends the next dialog down, so nested dialogs
        // close one per tick.
        if (wxDialog* top = topModal()) top->EndModal(wxID_CANCEL);
        return;
    }
    if (steps.empty()) return;
    Step step = std::move(steps.front());
    steps.pop_front();
    // Put back at the front rather than the end, so the order of steps is kept.
    if (!step()) steps.push_front(std::move(step));
}
