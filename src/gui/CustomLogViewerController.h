// CustomLogViewerController: the "System Messages" window. Appends every record of the in-memory log
// (EVT_LOGGED_ITEM 40) as one line, brings itself to the front for errors, warnings and fatal errors (not for
// those a server or a retry causes, foundation/PeerLog),
// empties itself on EVT_LOG_CLEARED (44), shows itself on EVT_SHOW_SYSTEM_MESSAGES (41) and scrolls to the
// end on EVT_SCROLL_SYSTEM_MESSAGES (45). Clear asks the log target (EVT_CLEAR_LOG 43); Copy puts the text
// on the clipboard; Close (and the close box, and Escape) only hides the window. It first shows beside the
// main window (its top left half-way along the main window, a little above it, on the screen); a view at
// its end (as each showing leaves it) stays at its end, its last line whole, while lines arrive and while
// the window settles (gui/TextEndView).
// Owned by the main window's controller, which calls shutdown() before deleting it; the dialog is a child
// of the main frame and is destroyed with the controller. Main thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>

#include "foundation/EventBus.h"

class wxTextCtrl;

class CustomLogViewerController : public wxEvtHandler {
public:
    // `logTarget` non-empty: the log goes elsewhere, and the window says so.
    CustomLogViewerController(wxWindow* parent, const wxString& logTarget);
    ~CustomLogViewerController() override;

    void bindEvents();
    void unbindEvents();
    void shutdown();
    void show();

    wxDialog* dialog() const { return dialog_; }
    wxTextCtrl* text() const { return text_; }

    void handleClearButtonClick(wxCommandEvent& event);
    void handleCopyButtonClick(wxCommandEvent& event);
    void handleCloseButtonClick(wxCommandEvent& event);

private:
    void handleLoggedItem(wxThreadEvent& event);
    void handleLogCleared(wxThreadEvent& event);
    void handleShow(wxThreadEvent& event);
    void handleScrollSysMsgs(wxThreadEvent& event);
    void placeBesideParent();
    void showFirst();     // placed beside the main window, then brought forward
    void bringForward();  // shown, raised and focused, at its end

    wxDialog* dialog_ = nullptr;  // owned; destroyed by the destructor
    wxTextCtrl* text_ = nullptr;
    bool placed_ = false;            // placed beside the main window at its first showing
    bool waitingForParent_ = false;  // the first showing waits for the main window to stand at its place
    Bus::Subscriptions subscriptions_;  // every bus binding of this object; unbinds itself first
};
