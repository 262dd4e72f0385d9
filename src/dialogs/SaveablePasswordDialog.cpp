/*
 * Runs the device-password prompt from the saveablePasswordDialog layout inside its constructor
 * and keeps the answer in result and save. The server version decides the form of the answer:
 * before kUserNameVersion it is the password alone, and from that version on it is the user name
 * field, a backslash and the password. result stays empty and save false when the layout lacks a
 * field or the prompt is cancelled.
 */
#include "dialogs/SaveablePasswordDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/DialogParts.h"
#include "dialogs/WindowPlacement.h"
#include "foundation/ClientId.h"
#include "foundation/DottedVersion.h"

namespace {
const char* const kUserNameVersion = "4.1.9";
}

namespace {
// Puts `message` above the layout's rows.
void addMessage(wxDialog& dialog, const wxString& message) {
    wxSizer* rows = dialog.GetSizer();
    // An empty message adds no row, and a layout without a sizer gets none.
    if (message.empty() || !rows) return;
    rows->Insert(0, new wxStaticText(&dialog, wxID_ANY, message), 0, wxLEFT | wxRIGHT | wxTOP, 10);
}
}  // namespace

SaveablePasswordDialog::SaveablePasswordDialog(wxWindow* parent, const wxString& title, const wxString& serverVersion,
                                               bool askUser, bool hideSave, const wxString& message) {
    DialogParts::load(dialog, parent, "saveablePasswordDialog");
    auto* userName = DialogParts::find<wxTextCtrl>(dialog, "usernameTextCtrl");
    auto* userNameLabel = DialogParts::find<wxStaticText>(dialog, "usernameLabel");
    auto* password = DialogParts::find<wxTextCtrl>(dialog, "passwordTextCtrl");
    auto* remember = DialogParts::find<wxCheckBox>(dialog, "saveCheckBox");
    if (!userName || !password || !remember) return;  // no layout: no prompt, an empty answer
    // The client id fills the field even when its row is hidden, so a hidden row still answers
    // with the client id.
    userName->SetValue(ClientId::calcClientId());
    const bool older = DottedVersion::versionLessThan(serverVersion, kUserNameVersion);
    // The user name row shows only when it was asked for and the server is new enough; e.g.
    // askUser with a server before 4.1.9 keeps it hidden.
    const bool showUser = askUser && !older;
    userName->Show(showUser);
    if (userNameLabel) userNameLabel->Show(showUser);
    remember->Show(!hideSave);
    addMessage(dialog, message);
    password->SetFocus();
    dialog.Bind(wxEVT_BUTTON, &SaveablePasswordDialog::handleOk, this, XRCID("okButton"));
    dialog.Bind(wxEVT_BUTTON, &SaveablePasswordDialog::handleCancel, this, XRCID("cancelButton"));
    dialog.SetEscapeId(XRCID("cancelButton"));  // Escape answers like Cancel
    dialog.SetTitle(title);
    DialogParts::fit(dialog);
    WindowPlacement::centre(dialog);
    if (dialog.ShowModal() == wxID_OK) {
        // For example, user name "ops" and password "pw" give "ops\pw" from 4.1.9 on and "pw"
        // before; save also needs the box to be shown and ticked.
        result = older ? password->GetValue() : userName->GetValue() + "\\" + password->GetValue();
        save = !hideSave && remember->GetValue();
    }
    // The handlers are unbound once the prompt has ended.
    dialog.Unbind(wxEVT_BUTTON, &SaveablePasswordDialog::handleOk, this, XRCID("okButton"));
    dialog.Unbind(wxEVT_BUTTON, &SaveablePasswordDialog::handleCancel, this, XRCID("cancelButton"));
}

SaveablePasswordDialog::~SaveablePasswordDialog() = default;

void SaveablePasswordDialog::handleOk(wxCommandEvent&) { dialog.EndModal(wxID_OK); }
void SaveablePasswordDialog::handleCancel(wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); }
