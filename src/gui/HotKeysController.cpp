/*
 * Loads the dialog layout, creates a HotKeyEditor from the stored setting, copies its two lists
 * into the choice controls and runs the dialog modally inside the constructor. Each list event
 * passes the new index to the editor and then refills only the other control. OK saves through the
 * editor before ending the modal loop; a failed save writes nothing and posts no signal.
 */
#include "gui/HotKeysController.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/WindowPlacement.h"
#include "foundation/Application.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"

namespace {
const char* const kHotKeysKey = "/General/HotKeys";
}

HotKeysController::HotKeysController(wxFrame* parent, Application* app, const wxString& product,
                                     const wxString& serverSerial, unsigned int address)
    : parent(parent), app(app) {
    // On failure the constructor returns before anything is bound or shown.
    if (!wxXmlResource::Get()->LoadDialog(&dialog, parent, "hotKeysDialog")) {
        wxLogError("The hot-key dialog could not be loaded");
        return;
    }
    // dynamic_cast gives null when the control is missing or is not a wxChoice.
    useChoice = dynamic_cast<wxChoice*>(dialog.FindWindow(XRCID("useChoice")));
    stopChoice = dynamic_cast<wxChoice*>(dialog.FindWindow(XRCID("stopUsingChoice")));
    if (!useChoice || !stopChoice) {
        wxLogError("The hot-key dialog lacks its lists");
        return;
    }
    // An absent key reads as the empty string, which parses to no entries.
    editor.reset(new HotKeyEditor(serverSerial, address, app->configReadString(kHotKeysKey, ""),
                                  Translations::getString("HOTKEYS_NONE")));
    show(useChoice, editor->useChoice());
    show(stopChoice, editor->stopChoice());
    dialog.Bind(wxEVT_BUTTON, &HotKeysController::handleOKButtonClick, this, XRCID("okButton"));
    dialog.Bind(wxEVT_BUTTON, &HotKeysController::handleCancelButtonClick, this, XRCID("cancelButton"));
    useChoice->Bind(wxEVT_CHOICE, &HotKeysController::handleUseChoiceSelected, this);
    stopChoice->Bind(wxEVT_CHOICE, &HotKeysController::handleStopUsingChoiceSelected, this);
    dialog.SetTitle(Translations::getString("HOTKEYS_DIALOG_TITLE") + " (" + product + ")");
    WindowPlacement::centre(dialog);
    // Blocks until a handler calls EndModal; the handlers run inside this call while editor and
    // the controls exist.
    dialog.ShowModal();
}

void HotKeysController::show(wxChoice* control, const HotKeyEditor::Choice& choice) {
    control->Clear();
    for (const wxString& item : choice.items) control->Append(item);
    control->SetSelection(choice.selection);
}

void HotKeysController::handleUseChoiceSelected(wxCommandEvent&) {
    editor->chooseUse(useChoice->GetSelection());
    // chooseUse changes only the stop list's items and selection; the use control already shows
    // its own new selection.
    show(stopChoice, editor->stopChoice());
}

void HotKeysController::handleStopUsingChoiceSelected(wxCommandEvent&) {
    editor->chooseStop(stopChoice->GetSelection());
    show(useChoice, editor->useChoice());
}

void HotKeysController::handleOKButtonClick(wxCommandEvent&) {
    saveHotKeys();
    // Ends the dialog whether or not saving succeeded.
    dialog.EndModal(wxID_OK);
}

void HotKeysController::handleCancelButtonClick(wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); }

void HotKeysController::saveHotKeys() {
    wxString value;
    // False when a server serial contains a comma; the editor has already logged a warning.
    if (!editor->save(&value)) return;
    app->configWriteString(kHotKeysKey, value);
    Bus::postSignal<EVT_HOT_KEYS_CHANGED>();
}
