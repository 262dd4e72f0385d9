/*
 * Runs the manual server list dialog, which turns additions, removals and switch clicks into bus
 * posts for the lookup services and never writes the stored list itself. The constructor loads the
 * dialog, looks up its controls, binds the handlers, fills the list, subscribes to stored-list
 * changes and then blocks in the modal loop. showStoredList rebuilds the box only when the stored
 * list differs from what is shown, and it is called both at start and on each change event.
 */
#include "dialogs/SpecifyHubsDialogController.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>

#include <algorithm>
#include <vector>

#include "dialogs/DialogParts.h"
#include "dialogs/DialogTexts.h"
#include "foundation/Application.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortText.h"
#include "foundation/NexlumeAddress.h"
#include "foundation/Translations.h"
#include "foundation/HostPortPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/StringPayload.h"

namespace {
// Shown in the suggested text and passed to parseEntry for an entry typed without a port.
const int kDefaultPort = 7575;
const int kForwardDelete = 127;
}  // namespace

SpecifyHubsDialogController::SpecifyHubsDialogController(wxWindow* parent, Application* application)
    : application(application) {
    // find may give null for a control the resource lacks; every handler checks the pointer before
    // use, and appendOnce is only reached after such a check.
    DialogParts::load(dialog, parent, "specifyHubsDialog");
    listBox = DialogParts::find<wxListBox>(dialog, "listBox");
    reverseCheckBox = DialogParts::find<wxCheckBox>(dialog, "reverseCheckBox");
    sslReverseCheckBox = DialogParts::find<wxCheckBox>(dialog, "sslReverseCheckBox");
    dialog.Bind(wxEVT_CHECKBOX, &SpecifyHubsDialogController::handleReverseClick, this, XRCID("reverseCheckBox"));
    dialog.Bind(wxEVT_CHECKBOX, &SpecifyHubsDialogController::handleSSLReverseClick, this,
                XRCID("sslReverseCheckBox"));
    dialog.Bind(wxEVT_BUTTON, &SpecifyHubsDialogController::handleCloseButtonClick, this, wxID_OK);
    dialog.Bind(wxEVT_BUTTON, &SpecifyHubsDialogController::handleAddButtonClick, this, XRCID("addButton"));
    dialog.Bind(wxEVT_BUTTON, &SpecifyHubsDialogController::handleDelButtonClick, this, XRCID("delButton"));
    dialog.Bind(wxEVT_CHAR_HOOK, &SpecifyHubsDialogController::handleKeyDown, this);
    // The list is filled before the subscription starts, so the first change event compares
    // against a filled box.
    showStoredList();
    subscriptions_.add<EVT_MANUAL_HUBS_CHANGED>(this, &SpecifyHubsDialogController::handleManualHubsChanged);
    if (reverseCheckBox) reverseCheckBox->SetValue(application->configReadBool("/General/ReverseLookup", false));
    if (sslReverseCheckBox)
        sslReverseCheckBox->SetValue(application->configReadBool("/General/SSLReverseLookup", false));
    if (listBox) listBox->SetMinSize(wxSize(320, 100));
    // Blocks until endModal; bindings and the subscription stay live meanwhile, so changes made
    // elsewhere show while the dialog is open.
    DialogParts::runModal(dialog);
}

SpecifyHubsDialogController::~SpecifyHubsDialogController() = default;

void SpecifyHubsDialogController::showStoredList() {
    if (!listBox) return;
    // Empty fields are kept: a stored "a,,b" shows three rows, one of them blank.
    const std::vector<wxString> stored =
        DialogTexts::splitKeepingEmpty(application->configReadString("/Settings/ManualHubs", ""), ",");
    std::vector<wxString> shown;
    for (unsigned i = 0; i < listBox->GetCount(); ++i) shown.push_back(listBox->GetString(i));
    // Identical lists leave the rows and the selection untouched.
    if (stored == shown) return;
    wxArrayInt selected;
    listBox->GetSelections(selected);
    std::vector<wxString> kept;
    // The selection is kept by text, so after the rebuild every row whose text was selected is
    // selected again.
    for (int index : selected) kept.push_back(listBox->GetString(unsigned(index)));
    listBox->Clear();
    for (const wxString& entry : stored) {
        const int row = listBox->Append(entry);
        if (std::find(kept.begin(), kept.end(), entry) != kept.end()) listBox->SetSelection(row);
    }
}

void SpecifyHubsDialogController::handleManualHubsChanged(wxThreadEvent& event) {
    // Skip lets other subscribers to the same event see it too.
    event.Skip();
    showStoredList();
}

void SpecifyHubsDialogController::appendOnce(const wxString& entry) {
    for (unsigned i = 0; i < listBox->GetCount(); ++i)
        if (listBox->GetString(i).IsSameAs(entry, false)) return;
    listBox->Append(entry);
}

void SpecifyHubsDialogController::handleAddButtonClick(wxCommandEvent&) {
    const wxString initial = wxString::Format("server.local:%u", unsigned(kDefaultPort));
    const wxString value = DialogParts::askText(
        &dialog, Translations::getString("GET_HUB_TO_ADD") + Translations::getString("OR_AN_NEXLUME_ADDRESS"), initial);
    // An unchanged suggestion counts as no entry, and nothing is posted.
    if (value == initial || !listBox) return;
    // Nothing that is not an address is saved or handed to a resolver.
    wxString why;
    if (NexlumeAddress::isNexlumeAddress(value)) {
        if (!NexlumeAddress::isUsableAddress(value, &why)) return refuseEntry(why);
        // The row is added at once; a later stored-list change rebuilds the box to match what the
        // service stored.
        appendOnce(value);
        Bus::post<EVT_NEXLUME_LOOKUP_ADD_SERVER>(StringPayload(value));
        return;
    }
    wxString host;
    int port = 0;
    if (!HostPortText::parseEntry(value, host, port, kDefaultPort, &why)) return refuseEntry(why);
    // The joined host and port are listed, not the raw typed text.
    appendOnce(HostPortText::joinHostPort(host, port));
    Bus::post<EVT_MANUAL_LOOKUP_ADD_SERVER>(HostPortPayload(host, port));
}

void SpecifyHubsDialogController::handleDelButtonClick(wxCommandEvent&) { deleteSelected(); }

void SpecifyHubsDialogController::handleKeyDown(wxKeyEvent& event) {
    // The forward-delete key removes the selection; every other key goes on to the dialog (Tab, Escape,
    // the buttons' Alt keys, moving in the list).
    if (event.GetKeyCode() == kForwardDelete)
        deleteSelected();
    else
        event.Skip();
}

void SpecifyHubsDialogController::deleteSelected() {
    wxArrayInt selected;
    // With no list box or no selection, an error box is posted and nothing is removed.
    if (!listBox || listBox->GetSelections(selected) == 0) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(Translations::getString("PLEASE_SELECT_BEFORE_DELETE"), MessageBoxStyle::error));
        return;
    }
    // The texts are read before any row goes, because each removal shifts the indices of the rows
    // below it.
    selected.Sort([](int* a, int* b) { return *a - *b; });
    std::vector<wxString> texts;
    for (int index : selected) texts.push_back(listBox->GetString(unsigned(index)));
    for (const wxString& text : texts) {
        if (NexlumeAddress::isNexlumeAddress(text)) {
            Bus::post<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(StringPayload(text));
        } else {
            wxString host;
            int port = 0;
            // Host and port come from the split at the last colon, so "[::1]:47330" splits after
            // the bracket.
            DialogTexts::splitAtLastColon(text, &host, &port);
            Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload(host, port));
        }
        // Only the first row matching the text (ignoring case) is removed.
        for (unsigned i = 0; i < listBox->GetCount(); ++i)
            if (listBox->GetString(i).IsSameAs(text, false)) {
                DialogParts::removeRow(*listBox, i);
                break;
            }
    }
}

void SpecifyHubsDialogController::refuseEntry(const wxString& why) {
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
        MessageBoxEvent(DialogTexts::refusedServerEntry(why), MessageBoxStyle::error));
}

// Each click posts a toggle; the checkbox's value itself is never sent.
void SpecifyHubsDialogController::handleReverseClick(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_REVERSE_LOOKUP>(); }

void SpecifyHubsDialogController::handleSSLReverseClick(wxCommandEvent&) {
    Bus::postSignal<EVT_TOGGLE_SSL_REVERSE_LOOKUP>();
}

// Ends the modal loop, which lets the constructor return.
void SpecifyHubsDialogController::handleCloseButtonClick(wxCommandEvent&) { DialogParts::endModal(dialog, wxID_OK); }
