/*
 * Turns four bus events into what the user sees. Status text goes to the tree root's label, and
 * single boxes go to the prompts either at once or once the frame is placed. Coalescable messages
 * become rows of one list dialog built on first use. Password requests run through a single prompt
 * with a queue behind it. The list dialog's row count and show-pending flag are reset together
 * when it closes, so the next message reopens it. The password path keeps passwordPromptOpen_ set
 * across the askPassword call, so requests handled meanwhile queue in waitingPasswords_ and are
 * asked one at a time afterwards.
 */
#include "gui/MainMessages.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "dialogs/DialogParts.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Application.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/ProductInfo.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "gui/GuiPrompts.h"
#include "gui/MainTree.h"
#include "gui/ResourceIcons.h"
#include "dialogs/TreeItemData.h"
#include "dialogs/WindowPlacement.h"

namespace {
// Indexes into the list box's image list; the order matches the three icons added in
// buildListMessageBox.
enum ListImage { kErrorImage = 0, kWarningImage = 1, kInfoImage = 2 };

// Error outranks warning when both style bits are set; a style with neither, such as 0, gets the
// info icon.
int listImageOf(long style) {
    if (style & wxICON_ERROR) return kErrorImage;
    if (style & wxICON_WARNING) return kWarningImage;
    return kInfoImage;
}
}  // namespace

// The subscriptions tie the four message events to this object until unbind() or destruction.
MainMessages::MainMessages(Application* app, wxFrame* frame, MainTree& tree, GuiPrompts& prompts)
    : app(app), frame(frame), tree(tree), prompts(prompts) {
    subscriptions_.add<EVT_SHOW_MESSAGE>(this, &MainMessages::handleShowMessage);
    subscriptions_.add<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(this, &MainMessages::handleDisplayCoalescableMessageBox);
    subscriptions_.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &MainMessages::handleDisplaySingleMessageBox);
    subscriptions_.add<EVT_REQUEST_DEVICE_PASSWORD>(this, &MainMessages::handleRequestDevicePassword);
}

MainMessages::~MainMessages() { unbind(); }

void MainMessages::unbind() { subscriptions_.clear(); }

// showStatus rebuilds the root label from its translated base, so each status replaces the one
// before.
void MainMessages::handleShowMessage(wxThreadEvent& event) { tree.showStatus(event.GetString()); }

void MainMessages::handleDisplaySingleMessageBox(wxThreadEvent& event) {
    auto message = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(event);
    if (!message) return;
    // On its own while the main window is hidden. Over the main window while it shows (the box opens centred
    // on it), once the main window stands at its place: a box that comes while the main window is only
    // being shown would open where a window manager puts a window of no parent.
    if (!frame || !frame->IsShown() || frame->IsIconized()) {
        prompts.showMessage(nullptr, message->text, static_cast<long>(message->style));
        return;
    }
    // The box is copied by value into the callback, which runs after this handler has returned.
    const MessageBoxEvent box = *message;
    WindowPlacement::whenPlaced(*frame, [this, box] {
        // The frame is checked again when the callback runs: if it has been hidden by then, the
        // box opens without a parent.
        prompts.showMessage(frame->IsShown() ? frame : nullptr, box.text, static_cast<long>(box.style));
    });
}

void MainMessages::buildListMessageBox() {
    // The dialog is created empty so the layout can fill it; when the layout has no ListMsgBox, a
    // bare dialog holding only the list is built, with no okButton, so only Escape and Return
    // close it.
    listMsgBox = new wxDialog;
    if (!wxXmlResource::Get()->LoadDialog(listMsgBox, frame, "ListMsgBox")) {
        listMsgBox->Create(frame, wxID_ANY, ProductInfo::clientName);
        new wxListCtrl(listMsgBox, XRCID("mainListCtrl"), wxDefaultPosition, wxDefaultSize,
                       wxLC_REPORT | wxLC_NO_HEADER);
    }
    listMsgBox->SetTitle(ProductInfo::clientName);
    listMsgBox->Bind(wxEVT_BUTTON, &MainMessages::handleListMsgBoxCloseButtonClick, this, XRCID("okButton"));
    listMsgBox->Bind(wxEVT_CHAR_HOOK, &MainMessages::handleListMsgBoxKey, this);
    // Both branches give the list the id mainListCtrl, so this lookup finds it either way.
    listMsgBoxList = wxDynamicCast(listMsgBox->FindWindow(XRCID("mainListCtrl")), wxListCtrl);
    listMsgBoxList->SetBackgroundColour(listMsgBox->GetBackgroundColour());
    listMsgBoxList->InsertColumn(0, "Message", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    listMsgBox->SetSize(550, 200);
    WindowPlacement::centre(*listMsgBox);
    // The image list is handed over with Assign, so the list owns it; the icons go in ListImage
    // order.
    auto* images = new wxImageList(24, 24, true);
    for (const char* name : {"sign-error-icon.png", "sign-warning-icon.png", "sign-info-icon.png"})
        images->Add(wxBitmap(loadEmbeddedImage(name)));
    listMsgBoxList->AssignImageList(images, wxIMAGE_LIST_SMALL);
    // The first message after building shows the box.
    listMsgBoxShowPending = true;
}

void MainMessages::handleDisplayCoalescableMessageBox(wxThreadEvent& event) {
    auto message = Bus::payloadOf<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(event);
    if (!message) return;
    // The box is built only when the first coalescable message arrives.
    if (!listMsgBox) buildListMessageBox();
    // A message whose last line was filled in empty ends in a line break, which a row cannot show.
    wxString text = message->text;
    while (text.EndsWith("\n")) text.RemoveLast();
    // Rows are appended at the end, counted by listMsgBoxRows, which the close handler resets
    // together with the list.
    listMsgBoxList->InsertItem(listMsgBoxRows, text, listImageOf(static_cast<long>(message->style)));
    ++listMsgBoxRows;
    widenListToRow(text);
    listMsgBoxList->Refresh();
    listMsgBoxList->SetFocus();
    // Show and Raise run once per opening; later messages while the box is open only add rows and
    // keep the focus on the list.
    if (listMsgBoxShowPending) {
        listMsgBoxShowPending = false;
        listMsgBox->Show();
        listMsgBox->Raise();
    }
}

// The column as wide as its widest row (the icon beside the text), and the box as wide as the column, no
// wider than the screen (a longer row scrolls).
void MainMessages::widenListToRow(const wxString& text) {
    // Room for the 24-pixel icon plus as much again as padding.
    const int iconAndPadding = 24 + 24;
    int width = 0;
    // Each line of a multi-line message is measured on its own, and the widest sets the width.
    for (const wxString& line : wxSplit(text, '\n', '\0'))
        width = std::max(width, listMsgBoxList->GetTextExtent(line).x);
    // Autosizing first gives the width the control picks for its rows; the larger of that and the
    // measured line wins, so a 300-pixel line gives a column of at least 348.
    listMsgBoxList->SetColumnWidth(0, wxLIST_AUTOSIZE);
    const int column = std::max(listMsgBoxList->GetColumnWidth(0), width + iconAndPadding);
    listMsgBoxList->SetColumnWidth(0, column);
    // The box width is the column plus 30 plus the window border (outer width less client width),
    // capped by what the frame allows; the box is only ever widened, never narrowed, even across
    // openings.
    const int wanted = std::min(DialogParts::widestAllowed(*frame),
                                column + 30 + listMsgBox->GetSize().x - listMsgBox->GetClientSize().x);
    if (listMsgBox->GetSize().x < wanted) {
        listMsgBox->SetSize(wanted, listMsgBox->GetSize().y);
        // A hidden box is centred again after widening; an open one stays where the user sees it.
        if (!listMsgBox->IsShown()) WindowPlacement::centre(*listMsgBox);
    }
}

// Escape and Return answer the box like its OK button, wherever the focus is in it (the list takes it).
void MainMessages::handleListMsgBoxKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Other keys go on to the dialog as usual.
    if (key != WXK_ESCAPE && key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
        event.Skip();
        return;
    }
    // A made-up OK click, so keys and the button share one close path.
    wxCommandEvent ok(wxEVT_BUTTON, XRCID("okButton"));
    handleListMsgBoxCloseButtonClick(ok);
}

void MainMessages::handleListMsgBoxCloseButtonClick(wxCommandEvent&) {
    // Closing empties the list and resets the count, and arming the pending flag makes the next
    // message show the box again.
    listMsgBoxList->DeleteAllItems();
    listMsgBoxRows = 0;
    listMsgBox->Hide();
    listMsgBoxShowPending = true;
}

wxString MainMessages::devicePasswordMessage(const wxString& device, const wxString& server, bool wrongPassword) {
    const wxString which = wxString::Format(Translations::getString("DEVICE_PASSWORD_FOR"), device, server);
    return wrongPassword ? Translations::getString("WRONG_DEVICE_PASSWORD") + "\n" + which : which;
}

void MainMessages::handleRequestDevicePassword(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_DEVICE_PASSWORD>(event);
    if (!request) return;
    // With no prompt open, the request is asked at once.
    if (!passwordPromptOpen_) return askDevicePassword(*request);
    // Prompts do not stack: this one waits (a device asks once; a later request says whether it was wrong).
    for (RequestDevicePasswordPayload& waiting : waitingPasswords_)
        if (waiting.address == request->address && waiting.connectionId == request->connectionId) {
            waiting = *request;
            return;
        }
    // At the limit, a request for a device not yet waiting is dropped and only logged.
    if (waitingPasswords_.size() >= kWaitingPrompts) {
        wxLogMessage("The password request for device %u on connection %u was dropped: %zu others wait",
                     request->address, unsigned(request->connectionId), waitingPasswords_.size());
        return;
    }
    waitingPasswords_.push_back(*request);
}

void MainMessages::askNextWaitingPassword() {
    // Does nothing while a prompt is open or nothing waits; it is reached both after an answer and
    // when a request's server has gone.
    if (passwordPromptOpen_ || waitingPasswords_.empty()) return;
    const RequestDevicePasswordPayload next = waitingPasswords_.front();
    waitingPasswords_.pop_front();
    askDevicePassword(next);
}

void MainMessages::askDevicePassword(const RequestDevicePasswordPayload& request) {
    const ConnectionTreeItemData* connection = tree.serverRecord(request.connectionId);
    // A request whose server row is gone is dropped, and the next waiting request is tried
    // straight away.
    if (!connection) return askNextWaitingPassword();
    const wxString serverVersion = connection->versionText();
    const ClientModel::Device* device = tree.model().device(request.connectionId, request.address);
    // The device name falls back from nickname to product, and to the bare address when the model
    // does not know the device.
    const wxString deviceName = !device                            ? wxString::Format("%u", request.address)
                                : !device->record.nickname.empty() ? device->record.nickname
                                                                   : device->record.product;
    const wxString serverName = connection->serverName.empty() ? connection->serverSerial : connection->serverName;
    wxString password;
    bool save = false;
    const bool hideSave = app->configReadBool("/General/HideSaveDevicePasswordCheckbox", false);
    // The flag stays set for the whole prompt call, so any request handled while it runs is queued
    // instead of opening a second prompt.
    passwordPromptOpen_ = true;
    prompts.askPassword(frame, Translations::getString("ENTER_PASSWORD"),
                        devicePasswordMessage(deviceName, serverName, request.wrongPassword), serverVersion,
                        request.wrongPassword, hideSave, &password, &save);
    passwordPromptOpen_ = false;
    // The next waiting prompt opens after this answer has gone out, from the event loop.
    if (!waitingPasswords_.empty()) CallAfter([this] { askNextWaitingPassword(); });
    // An empty password sends nothing at all, neither the save nor the set request.
    if (password.empty()) return;
    const AddressConnIdStringPayload answer(request.address, request.connectionId, password);
    // The save request is posted before the password itself.
    if (save) Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(answer);
    Bus::post<EVT_SET_DEVICE_PASSWORD>(answer);
}
