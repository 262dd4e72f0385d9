// SpecifyHubsDialogController: the manual server list ("host:port" entries and Nexlume addresses) and the
// two reverse-connection listener switches. The list box is only a view of "/Settings/ManualHubs": every
// addition and removal is a request to the lookup service that owns the entry kind
// (EVT_MANUAL_LOOKUP_ADD_SERVER / _REMOVE_SERVER, EVT_NEXLUME_LOOKUP_ADD_SERVER / _REMOVE_SERVER), and
// each click on a switch posts one toggle (EVT_TOGGLE_REVERSE_LOOKUP, EVT_TOGGLE_SSL_REVERSE_LOOKUP). A
// typed entry that is neither a host name or an IP address with an optional port nor a Nexlume address is
// refused with a message box: it is neither requested nor listed. An IPv6 address is listed and requested
// in brackets ("[::1]:47330"); one written without them with a port ("::1:7575") is refused as unclear. The forward-delete key removes the
// selected entries like the Remove button; a removal leaves no entry selected. While it is open the list
// follows the stored list, changed by a command too (EVT_MANUAL_HUBS_CHANGED): entries that stay keep their
// selection.
// The constructor runs the dialog modally and returns when it has closed. Main thread only; `parent` and
// `application` are not owned.
#pragma once

#include <wx/dialog.h>

#include "foundation/EventBus.h"

class Application;
class wxCheckBox;
class wxKeyEvent;
class wxListBox;

class SpecifyHubsDialogController : public wxObject {
public:
    SpecifyHubsDialogController(wxWindow* parent, Application* application);
    ~SpecifyHubsDialogController() override;

private:
    void handleAddButtonClick(wxCommandEvent& event);
    void handleDelButtonClick(wxCommandEvent& event);
    void handleKeyDown(wxKeyEvent& event);
    void handleReverseClick(wxCommandEvent& event);
    void handleSSLReverseClick(wxCommandEvent& event);
    void handleCloseButtonClick(wxCommandEvent& event);
    void deleteSelected();
    // Tells the user why a typed entry was refused (through the main window's message box).
    void refuseEntry(const wxString& why);
    // Appends `entry` unless the list shows it already (ignoring case).
    void appendOnce(const wxString& entry);
    // Shows the stored list, keeping the selection of the entries that stay.
    void showStoredList();
    void handleManualHubsChanged(wxThreadEvent& event);

    Application* application;
    wxDialog dialog;
    wxListBox* listBox = nullptr;  // the controls are owned by the dialog
    wxCheckBox* reverseCheckBox = nullptr;
    wxCheckBox* sslReverseCheckBox = nullptr;
    Bus::Subscriptions subscriptions_;  // last: unbinds first
};
