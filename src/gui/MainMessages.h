// MainMessages: what the main window tells the user. The lookup's status after the tree root's label
// (EVT_SHOW_MESSAGE), single message boxes (EVT_DISPLAY_SINGLE_MESSAGE_BOX, centred over the main window
// while it shows; a box that comes while the main window is only being shown waits until the window stands
// at its place, so that it opens over it and not where a window manager puts a window of no parent),
// the list box that gathers coalescable messages until the user closes it with OK, Escape
// or Return (EVT_DISPLAY_COALESCABLE_MESSAGE_BOX), and the device
// password prompt (EVT_REQUEST_DEVICE_PASSWORD, answered with EVT_SET_DEVICE_PASSWORD and, when the user
// asks for it, EVT_LOCAL_SAVE_DEVICE_PASSWORD). One password prompt at a time: requests that come while one
// is open wait in arrival order (one per device, at most kWaitingPrompts), each asked once the one before
// has been answered; a request whose server has gone by then is dropped.
//
// Ownership: owned by GUIController. The list box is a child of the frame, built on first use. `app`,
// `frame`, `tree` and `prompts` are not owned and outlive the bindings, which go in unbind()
// (GUIController::shutdown(), before the frame is destroyed) or with this object.
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <deque>

#include "foundation/EventBus.h"
#include "foundation/RequestDevicePasswordPayload.h"

class Application;
class GuiPrompts;
class MainTree;
class wxDialog;
class wxFrame;
class wxListCtrl;

class MainMessages : public wxEvtHandler {
public:
    // The password requests that may wait behind an open prompt; more are dropped with a log line.
    static constexpr size_t kWaitingPrompts = 64;

    MainMessages(Application* app, wxFrame* frame, MainTree& tree, GuiPrompts& prompts);
    ~MainMessages() override;

    // Removes the bus bindings; safe to call more than once.
    void unbind();

    // The line over the device password prompt's fields: which device of which server asks for it, after
    // a line saying that the last password was wrong when it was.
    static wxString devicePasswordMessage(const wxString& device, const wxString& server, bool wrongPassword);

    // The list box and its list; null until the first coalescable message.
    wxDialog* listMessageBox() const { return listMsgBox; }
    wxListCtrl* listMessageList() const { return listMsgBoxList; }

private:
    void buildListMessageBox();
    void handleShowMessage(wxThreadEvent& event);
    void handleDisplaySingleMessageBox(wxThreadEvent& event);
    void handleDisplayCoalescableMessageBox(wxThreadEvent& event);
    void handleListMsgBoxCloseButtonClick(wxCommandEvent& event);
    void widenListToRow(const wxString& text);
    void handleListMsgBoxKey(wxKeyEvent& event);
    void handleRequestDevicePassword(wxThreadEvent& event);
    void askDevicePassword(const RequestDevicePasswordPayload& request);
    void askNextWaitingPassword();

    Application* app;
    wxFrame* frame;
    MainTree& tree;
    GuiPrompts& prompts;
    wxDialog* listMsgBox = nullptr;  // a child of the frame, built on first use
    wxListCtrl* listMsgBoxList = nullptr;
    int listMsgBoxRows = 0;
    bool listMsgBoxShowPending = false;
    bool passwordPromptOpen_ = false;
    std::deque<RequestDevicePasswordPayload> waitingPasswords_;
    Bus::Subscriptions subscriptions_;  // last: unbinds first
};
