// ManageIgnoresDialogController: the devices that one server hides from this client. Asks the server for
// its ignore list when it opens (EVT_LIST_IGNORED_DEVICES), shows each answer for its own connection
// (EVT_LIST_IGNORED_DEVICES_ACK, the connection id in the event's integer), and asks the server to take a
// selected entry off (EVT_UNIGNORE_DEVICE_REQUEST with the entry's text exactly as the server sent it).
// An Unignore leaves no row selected (the removal rule of every list dialog, DialogParts::removeRow), so a
// second one asks for a choice instead of taking the entry that moved up.
// The constructor runs the dialog modally and returns when it has closed; the bus bindings end with the
// modal loop. Main thread only; `parent` is not owned.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/dialog.h>

#include "foundation/EventBus.h"

class wxListBox;

class ManageIgnoresDialogController : public wxObject {
public:
    ManageIgnoresDialogController(wxWindow* parent, uint16_t connectionId);
    ~ManageIgnoresDialogController() override;

private:
    void handleCloseButtonClick(wxCommandEvent& event);
    void handleDelButtonClick(wxCommandEvent& event);
    void handleListIgnoredDevicesAck(wxThreadEvent& event);

    wxDialog dialog;
    uint16_t connectionId;
    wxListBox* listBox = nullptr;     // owned by the dialog
    std::vector<wxString> rawEntries;  // the server's text of each row, by row
    Bus::Subscriptions subscriptions;
};
