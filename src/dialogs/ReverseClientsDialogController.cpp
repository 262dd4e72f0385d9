/*
 * Edits one server's list of reverse clients. The constructor subscribes to the list answer before
 * asking for it, shows and raises the dialog, and runs it modally; the subscription ends when the
 * loop returns. An addition is checked, looked up among the shown rows, then appended and sent. A
 * removal sends the host and port split from the selected row. Each answer carrying this server's
 * serial replaces every row.
 */
#include "dialogs/ReverseClientsDialogController.h"

#include <wx/button.h>
#include <wx/listbox.h>

#include "dialogs/DialogParts.h"
#include "dialogs/DialogTexts.h"
#include "dialogs/WindowPlacement.h"
#include "foundation/HostPortText.h"
#include "foundation/Translations.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/ReversePayload.h"
#include "foundation/StringPayload.h"

namespace {
// This is the prompt's prefilled text; OK on it unchanged is refused.
const char* const kPromptDefault = "client_ip";
const int kPlainPort = 7573;
const int kSecurePort = 7572;
}  // namespace

ReverseClientsDialogController::ReverseClientsDialogController(wxWindow* parent, bool secure, const wxString& serverKey)
    : serverKey(serverKey), secure(secure) {
    DialogParts::load(dialog, parent, "reverseClientsDialog");
    dialog.Bind(wxEVT_BUTTON, &ReverseClientsDialogController::handleCloseButtonClick, this, wxID_OK);
    dialog.Bind(wxEVT_BUTTON, &ReverseClientsDialogController::handleAddButtonClick, this, XRCID("addButton"));
    dialog.Bind(wxEVT_BUTTON, &ReverseClientsDialogController::handleDelButtonClick, this, XRCID("delButton"));
    listBox = DialogParts::find<wxListBox>(dialog, "listBox");
    subscriptions.add<EVT_LIST_REVERSE_CLIENTS_ACK>(this, &ReverseClientsDialogController::handleListReverseClientsAck);
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload(serverKey));
    dialog.SetSize(450, 400);
    WindowPlacement::centre(dialog);
    // The dialog is shown, restored if minimised, raised and focused before ShowModal starts its
    // loop.
    dialog.Show();
    dialog.Iconize(false);
    dialog.Raise();
    dialog.SetFocus();
    dialog.ShowModal();
    subscriptions.clear();
}

ReverseClientsDialogController::~ReverseClientsDialogController() { subscriptions.clear(); }

void ReverseClientsDialogController::handleCloseButtonClick(wxCommandEvent&) {
    subscriptions.clear();
    DialogParts::endModal(dialog, wxID_OK);
}

void ReverseClientsDialogController::handleAddButtonClick(wxCommandEvent&) {
    bool confirmed = false;
    const wxString value = DialogParts::askText(&dialog, Translations::getString("ASK_FOR_REVERSE_CLIENT"),
                                                kPromptDefault, &confirmed);
    // A cancelled prompt, or a layout without a list, adds nothing.
    if (!listBox || !confirmed) return;
    // An entry without a port gets kSecurePort on a secure connection and kPlainPort otherwise,
    // and the refusal message names the same port.
    const int defaultPort = secure ? kSecurePort : kPlainPort;
    wxString host, why;
    int port = 0;
    if (value == kPromptDefault) {
        // OK on the placeholder: the user may not have seen that it is one.
        why = wxString::Format("\"%s\" only marks where the address goes: replace it with the client's address.",
                               kPromptDefault);
    } else if (!HostPortText::parseEntry(value, host, port, defaultPort, &why)) {
        // Nothing the server could not reach goes to it.
    } else {
        // A valid entry is listed in the joined form that HostPortText::joinHostPort writes, and
        // sent as its host and port.
        addClient(HostPortText::joinHostPort(host, port), host, port);
        return;
    }
    // Both refusals get here with why filled: the placeholder and a failed parse.
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
        MessageBoxEvent(DialogTexts::refusedClientEntry(why, defaultPort), MessageBoxStyle::error));
}

// A client the list shows already is not sent again (the server would keep it twice): its row is selected.
// The server lists an IPv6 client as it was sent, without brackets ("fe80::1:7573").
void ReverseClientsDialogController::addClient(const wxString& row, const wxString& host, int port) {
    // The lookup ignores case and tries the joined form first, then the bare form that the server
    // sends back, so host "fe80::1" with port 7573 matches a row "[fe80::1]:7573" or
    // "fe80::1:7573".
    int shown = listBox->FindString(row, false);
    if (shown == wxNOT_FOUND)
        shown = listBox->FindString(HostPortText::bareHostPort(host, port), false);
    if (shown != wxNOT_FOUND) {
        listBox->SetSelection(shown);
        return;
    }
    // The row is appended before the server answers; a later list answer replaces all rows.
    listBox->Append(row);
    Bus::post<EVT_ADD_REVERSE_CLIENT>(ReversePayload(serverKey, host, port));
}

void ReverseClientsDialogController::handleDelButtonClick(wxCommandEvent&) {
    const int row = listBox ? listBox->GetSelection() : wxNOT_FOUND;
    if (row == wxNOT_FOUND) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(Translations::getString("SELECT_FROM_LIST_BEFORE_DELETE_ERROR_MSG"), MessageBoxStyle::error));
        return;
    }
    wxString host;
    int port = 0;
    DialogTexts::splitAtLastColon(listBox->GetString(row), &host, &port);
    Bus::post<EVT_REMOVE_REVERSE_CLIENT>(ReversePayload(serverKey, host, port));
    DialogParts::removeRow(*listBox, unsigned(row));
}

void ReverseClientsDialogController::handleListReverseClientsAck(wxThreadEvent& event) {
    // Skip lets the answer reach the other receivers too.
    event.Skip();
    auto ack = Bus::payloadOf<EVT_LIST_REVERSE_CLIENTS_ACK>(event);
    // Another server's list (a script's "LIST REVERSE" while this dialog is open) is not this server's.
    if (!ack || ack->serverSerial != serverKey || !listBox) return;
    listBox->Clear();
    for (const wxString& entry : DialogTexts::splitKeepingEmpty(ack->list(), ",")) listBox->Append(entry);
}
