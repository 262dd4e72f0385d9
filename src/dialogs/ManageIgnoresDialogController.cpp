/*
 * Shows one server's ignore list and takes entries off it. The constructor subscribes to the list
 * answer before posting the request, so an answer that arrives during the modal loop is not
 * missed. It then runs the dialog modally and drops the subscription when the loop returns. Each
 * answer replaces all rows, and rawEntries keeps the server's own text of each shown row at the
 * same index, which the Unignore button sends back.
 */
#include "dialogs/ManageIgnoresDialogController.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include "dialogs/DialogParts.h"
#include "dialogs/DialogTexts.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"

namespace {
// Serial numbers of up to this many characters show whole; the list answer comes after the dialog is shown.
const int kWholeSerialLength = 32;
const int kListMargin = 30;  // the row's padding and the vertical scroll bar

// Sizes the list for a sample row with four-digit ids and a kWholeSerialLength-character serial of
// 'W', because the real rows arrive only after the dialog is laid out.
int widestRowWidth(const wxListBox& list) {
    wxString row;
    DialogTexts::ignoredDeviceRow("ffff/ffff/" + wxString('W', kWholeSerialLength), &row);
    return list.GetTextExtent(row).x + kListMargin;
}
}  // namespace

ManageIgnoresDialogController::ManageIgnoresDialogController(wxWindow* parent, uint16_t connectionId)
    : connectionId(connectionId) {
    DialogParts::load(dialog, parent, "manageIgnoresDialog");
    dialog.Bind(wxEVT_BUTTON, &ManageIgnoresDialogController::handleCloseButtonClick, this, wxID_OK);
    dialog.Bind(wxEVT_BUTTON, &ManageIgnoresDialogController::handleDelButtonClick, this, XRCID("delButton"));
    listBox = DialogParts::find<wxListBox>(dialog, "listBox");
    if (auto* heading = DialogParts::find<wxStaticText>(dialog, "manageIgnoresColumnHeading"))
        heading->SetLabel(DialogTexts::ignoredDevicesHeading(heading->GetLabel()));
    subscriptions.add<EVT_LIST_IGNORED_DEVICES_ACK>(this, &ManageIgnoresDialogController::handleListIgnoredDevicesAck);
    Bus::post<EVT_LIST_IGNORED_DEVICES>(AddressConnIdStringPayload(0, connectionId, ""));
    // The list is at least 350 wide, and wider when the sample row plus kListMargin needs more.
    if (listBox) listBox->SetMinSize(wxSize(std::max(350, widestRowWidth(*listBox)), 100));
    DialogParts::runModal(dialog);
    subscriptions.clear();
}

ManageIgnoresDialogController::~ManageIgnoresDialogController() { subscriptions.clear(); }

void ManageIgnoresDialogController::handleCloseButtonClick(wxCommandEvent&) {
    subscriptions.clear();
    DialogParts::endModal(dialog, wxID_OK);
}

void ManageIgnoresDialogController::handleListIgnoredDevicesAck(wxThreadEvent& event) {
    // Skip lets the other receivers of the answer handle it too.
    event.Skip();
    // Another connection's list (a script asking while this dialog is open) is not this server's.
    if (event.GetInt() != connectionId || !listBox) return;
    listBox->Clear();
    rawEntries.clear();
    // Entries that the row format refuses are skipped and not kept in rawEntries, so list row i
    // and rawEntries[i] stay the same entry; e.g. "0x1234/abcd/S1" becomes "0x1234       0xabcd
    // S1".
    for (const wxString& entry : DialogTexts::splitKeepingEmpty(event.GetString(), ",")) {
        wxString row;
        if (!DialogTexts::ignoredDeviceRow(entry, &row)) continue;
        listBox->Append(row);
        rawEntries.push_back(entry);
    }
}

void ManageIgnoresDialogController::handleDelButtonClick(wxCommandEvent&) {
    const int row = listBox ? listBox->GetSelection() : wxNOT_FOUND;
    // The size check keeps the index inside rawEntries as well as inside the list.
    if (row == wxNOT_FOUND || size_t(row) >= rawEntries.size()) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(Translations::getString("SELECT_FROM_LIST_BEFORE_DELETE_ERROR_MSG"), MessageBoxStyle::error));
        return;
    }
    // The server gets back the entry's text exactly as it sent it, not the formatted row.
    Bus::post<EVT_UNIGNORE_DEVICE_REQUEST>(AddressConnIdStringPayload(0, connectionId, rawEntries[size_t(row)]));
    rawEntries.erase(rawEntries.begin() + row);
    DialogParts::removeRow(*listBox, unsigned(row));
}
