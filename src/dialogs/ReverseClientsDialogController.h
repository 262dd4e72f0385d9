// ReverseClientsDialogController: the list of reverse clients of one server (the addresses the server
// connects out to). Asks the server for its list when it opens (EVT_LIST_REVERSE_CLIENTS), shows each
// answer of that server (EVT_LIST_REVERSE_CLIENTS_ACK with the same serial; answers for other servers are
// left to their own receivers), and sends each addition and removal at once (EVT_ADD_REVERSE_CLIENT,
// EVT_REMOVE_REVERSE_CLIENT). A typed entry that is not a host name or an IP address with an optional port
// (an IPv6 address with a port in brackets), or OK on the prompt's untouched placeholder, is refused with a
// message box and sent nowhere; an entry the list shows already is selected, not sent again; an IPv6
// address is listed and sent in brackets ("[fe80::1]:7573"); a removal leaves no row selected. The constructor runs
// the dialog modally and returns when it has closed; the bus bindings end with the modal loop. Main thread
// only; `parent` is not owned.
#pragma once

#include <wx/dialog.h>

#include "foundation/EventBus.h"

class wxListBox;

class ReverseClientsDialogController : public wxObject {
public:
    ReverseClientsDialogController(wxWindow* parent, bool secure, const wxString& serverKey);
    ~ReverseClientsDialogController() override;

private:
    void handleCloseButtonClick(wxCommandEvent& event);
    void handleAddButtonClick(wxCommandEvent& event);
    void handleDelButtonClick(wxCommandEvent& event);
    void handleListReverseClientsAck(wxThreadEvent& event);
    void addClient(const wxString& row, const wxString& host, int port);

    wxDialog dialog;
    wxString serverKey;
    bool secure;
    wxListBox* listBox = nullptr;  // owned by the dialog
    Bus::Subscriptions subscriptions;
};
