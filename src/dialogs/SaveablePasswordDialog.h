// SaveablePasswordDialog: the prompt for a device's password, with a message above the fields (which device
// of which server asks, and whether the last password was wrong; none when empty), an optional user name
// row (servers from 4.1.9 on, when asked for) and an optional "Remember" box. The constructor runs the prompt modally
// and keeps the answer: from 4.1.9 on the answer is "<user name>\<password>" (the user name field starts
// with the client's login identity, also when its row is hidden), before that the password alone; empty
// after Cancel or the close box. Main thread only; `parent` is not owned.
#pragma once

#include <wx/dialog.h>

class SaveablePasswordDialog : public wxEvtHandler {
public:
    SaveablePasswordDialog(wxWindow* parent, const wxString& title, const wxString& serverVersion, bool askUser,
                           bool hideSave, const wxString& message = wxString());
    ~SaveablePasswordDialog() override;

    wxString getPassword() const { return result; }
    bool getSave() const { return save; }

private:
    void handleOk(wxCommandEvent& event);
    void handleCancel(wxCommandEvent& event);

    wxDialog dialog;
    wxString result;
    bool save = false;
};
