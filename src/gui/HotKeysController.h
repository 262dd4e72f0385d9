// HotKeysController: the modal hot-key dialog of one device ("hotKeysDialog"): two lists, the key
// combination that uses the device and the one that stops using it. OK rewrites "/General/HotKeys" with
// the device's two choices and posts EVT_HOT_KEYS_CHANGED (100); Cancel and the close box change nothing.
// The logic is HotKeyEditor's; this class mirrors it into the two list controls. No combination is
// registered with the system. The whole dialog runs inside the constructor; the caller keeps the
// controller on its stack. Needs the layout resources loaded; `parent` and `app` are not owned.
// Main thread only.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "gui/HotKeyEditor.h"

class Application;
class wxChoice;
class wxFrame;

class HotKeysController : public wxEvtHandler {
public:
    HotKeysController(wxFrame* parent, Application* app, const wxString& product, const wxString& serverSerial,
                      unsigned int address);

private:
    void handleUseChoiceSelected(wxCommandEvent& event);
    void handleStopUsingChoiceSelected(wxCommandEvent& event);
    void handleOKButtonClick(wxCommandEvent& event);
    void handleCancelButtonClick(wxCommandEvent& event);
    void saveHotKeys();
    // Fills `control` with the items and selection of `choice`.
    static void show(wxChoice* control, const HotKeyEditor::Choice& choice);

    wxDialog dialog;
    wxFrame* parent;
    Application* app;
    std::unique_ptr<HotKeyEditor> editor;
    wxChoice* useChoice = nullptr;
    wxChoice* stopChoice = nullptr;
};
