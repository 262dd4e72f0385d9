// Message boxes, the device password prompt and the dialog launchers.
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

#include "foundation/Application.h"
#include "foundation/ProductInfo.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/DottedVersion.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "foundation/StartServerAdminPayload.h"
#include "gui/GUIController.h"
#include "gui/GUIFrame.h"
#include "gui/ResourceIcons.h"
#include "dialogs/TreeItemData.h"
#include "dialogs/WindowPlacement.h"

namespace {
// The values are the positions the images take in the list that buildListMessageBox fills, so the
// two orders must stay the same.
enum ListImage { kErrorImage = 0, kWarningImage = 1, kInfoImage = 2 };

int listImageOf(long style) {
    // Error is tested first, so a style that has both the error and warning bits shows the error
    // image. A style with neither bit shows the info image.
    if (style & wxICON_ERROR) return kErrorImage;
    if (style & wxICON_WARNING) return kWarningImage;
    return kInfoImage;
}

wxString versionText(uint8_t major, uint8_t minor, uint8_t revision) {
    return wxString::Format("%u.%u.%u", major, minor, revision);
}
}  // namespace

void GUIController::handleDisplaySingleMessageBox(wxThreadEvent& event) {
    if (auto message = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(event))
        prompts->showMessage(nullptr, message->text, static_cast<long>(message->style));
}

void GUIController::buildListMessageBox() {
    listMsgBox = new wxDialog;
    // When the XRC dialog cannot be loaded, a bare dialog is made with a list control under the
    // same XRC id, so the FindWindow lookup below finds a list either way.
    if (!wxXmlResource::Get()->LoadDialog(listMsgBox, frame, "ListMsgBox")) {
        listMsgBox->Create(frame, wxID_ANY, ProductInfo::clientName);
        new wxListCtrl(listMsgBox, XRCID("mainListCtrl"), wxDefaultPosition, wxDefaultSize,
                       wxLC_REPORT | wxLC_NO_HEADER);
    }
    listMsgBox->SetTitle(ProductInfo::clientName);
    listMsgBox->Bind(wxEVT_BUTTON, &GUIController::handleListMsgBoxCloseButtonClick, this, XRCID("okButton"));
    listMsgBoxList = wxDynamicCast(listMsgBox->FindWindow(XRCID("mainListCtrl")), wxListCtrl);
    listMsgBoxList->SetBackgroundColour(listMsgBox->GetBackgroundColour());
    listMsgBoxList->InsertColumn(0, "Message", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    listMsgBox->SetSize(550, 200);
    WindowPlacement::centre(*listMsgBox);
    auto* images = new wxImageList(24, 24, true);
    for (const char* name : {"sign-error-icon.png", "sign-warning-icon.png", "sign-info-icon.png"})
        images->Add(wxBitmap(loadEmbeddedImage(name)));
    listMsgBoxList->AssignImageList(images, wxIMAGE_LIST_SMALL);
    // Both flags are set here. The dialog is built once, and it is shown only when the first
    // message is added to it.
    listMsgBoxCreated = true;
    listMsgBoxShowPending = true;
}

void GUIController::handleDisplayCoalescableMessageBox(wxThreadEvent& event) {
    auto message = Bus::payloadOf<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(event);
    if (!message) return;
    // The list box is built on the first message, not at startup.
    if (!listMsgBoxCreated) buildListMessageBox();
    // Each message is added after the last row, and listMsgBoxRows is the index of the next row,
    // so messages appear in the order they arrive.
    listMsgBoxList->InsertItem(listMsgBoxRows, message->text, listImageOf(static_cast<long>(message->style)));
    ++listMsgBoxRows;
    listMsgBoxList->SetColumnWidth(0, wxLIST_AUTOSIZE);
    listMsgBoxList->Refresh();
    listMsgBoxList->SetFocus();
    // Only the first message of a batch shows and raises the box. Later messages just add rows to
    // the box that is already open, until Close resets the flag.
    if (listMsgBoxShowPending) {
        listMsgBoxShowPending = false;
        listMsgBox->Show();
        listMsgBox->Raise();
    }
}

void GUIController::handleListMsgBoxCloseButtonClick(wxCommandEvent&) {
    // Clearing the rows and resetting the counter and the pending flag together means the next
    // message starts a fresh list and opens the box again.
    listMsgBoxList->DeleteAllItems();
    listMsgBoxRows = 0;
    listMsgBox->Hide();
    listMsgBoxShowPending = true;
}

void GUIController::handleRequestDevicePassword(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_DEVICE_PASSWORD>(event);
    if (!request) return;
    const wxTreeItemId server = findConnectionTreeItemUsingData(request->connectionId);
    // A request for a connection that is not in the tree is dropped without any prompt.
    if (!server.IsOk()) return;
    TreeItemData* record = recordOf(server);
    if (!record || record->type != CONNECTION_TREE_ITEM) return;
    const auto* connection = static_cast<ConnectionTreeItemData*>(record);
    wxString password;
    bool save = false;
    // This setting lets the dialog hide the save-password checkbox. With no stored value, the
    // checkbox is shown.
    const bool hideSave = app->configReadBool("/General/HideSaveDevicePasswordCheckbox", false);
    prompts->askPassword(frame, Translations::getString("ENTER_PASSWORD"),
                         versionText(connection->serverMajor, connection->serverMinor, connection->serverRevision),
                         request->wrongPassword, hideSave, &password, &save);
    // An empty password, which is also what a cancelled prompt leaves, posts nothing.
    if (password.empty()) return;
    const AddressConnIdStringPayload answer(request->address, request->connectionId, password);
    // The save request is posted before the set request, and only when the user asked to save.
    if (save) Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(answer);
    Bus::post<EVT_SET_DEVICE_PASSWORD>(answer);
}

void GUIController::handleDisplayAbout(wxThreadEvent&) { launchers->about(frame, app); }

void GUIController::handleShowStatistics(wxThreadEvent&) {
    // Only one statistics viewer is open at a time; while one exists, further requests are
    // ignored.
    if (statisticsViewer) return;
    // The ping interval setting defaults to 3 when none is stored. A null result from the launcher
    // leaves the pointer null, so a later request can try again.
    statisticsViewer = launchers->statisticsViewer(frame, app->configReadInt("/Transport/PingInterval", 3));
    if (!statisticsViewer) return;
    statisticsViewer->Bind(wxEVT_CLOSE_WINDOW, &GUIController::handleStatisticsViewerClosing, this);
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(statisticsViewer)) WindowPlacement::centre(*window);
    statisticsViewer->Show();
}

void GUIController::handleStatisticsViewerClosing(wxCloseEvent& event) {
    // Unbinding, destroying and clearing the pointer let the next statistics request open a new
    // viewer. Skip lets the close event go on to other handlers.
    statisticsViewer->Unbind(wxEVT_CLOSE_WINDOW, &GUIController::handleStatisticsViewerClosing, this);
    statisticsViewer->Destroy();
    statisticsViewer = nullptr;
    event.Skip();
}

void GUIController::handleStartServerAdmin(wxThreadEvent& event) {
    if (auto payload = Bus::payloadOf<EVT_START_SERVER_ADMIN>(event)) launchers->serverAdmin(frame, *payload);
}

void GUIController::handleDisplayManageIgnoresDialog(wxThreadEvent& event) {
    if (auto payload = Bus::payloadOf<EVT_DISPLAY_MANAGE_IGNORES_DIALOG>(event))
        launchers->manageIgnores(frame, payload->connectionId);
}

void GUIController::handleDisplayManualHubsEditor(wxCommandEvent&) { launchers->manualHubs(frame, app); }

void GUIController::handleSettingsMenuItem(wxCommandEvent&) { launchers->settings(frame, app); }

void GUIController::handleDisplayReverseClients(wxCommandEvent&) {
    for (const ConnectionTreeItemData& server : selectedRecords<ConnectionTreeItemData>(CONNECTION_TREE_ITEM)) {
        // Servers below 2.4.5 get an error box; for example, bytes 2,4,4 give "2.4.4". Each
        // selected server is checked on its own, so a mixed selection can both open dialogs and
        // show errors.
        if (DottedVersion::versionLessThan(versionText(server.serverMajor, server.serverMinor, server.serverRevision),
                                     "2.4.5"))
            Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
                MessageBoxEvent("Requires version 2.4.5 or later of the Server", MessageBoxStyle::error));
        else
            launchers->reverseClients(frame, server.secure, server.serverSerial);
    }
}

void GUIController::handleDisplayServerProperties(wxCommandEvent&) {
    const std::vector<ConnectionTreeItemData> servers = selectedRecords<ConnectionTreeItemData>(CONNECTION_TREE_ITEM);
    // Only the first selected server opens, which matches the menu disabling this item for two or
    // more selected items.
    if (!servers.empty()) launchers->serverProperties(app, frame, servers.front());
}

void GUIController::handleDisplayDeviceProperties(wxCommandEvent&) { displayDeviceProperties(); }

// The menu filter removes the item, so only a test reaches this.
void GUIController::handleHotKeysMenuItem(wxCommandEvent&) {
    const std::vector<DeviceTreeItemData> devices = selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM);
    if (!devices.empty())
        launchers->hotKeys(frame, app, devices.front().product, devices.front().serverSerial, devices.front().address);
}

void GUIController::displayDeviceProperties() {
    const std::vector<DeviceTreeItemData> devices = selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM);
    if (devices.empty()) return;
    const DeviceTreeItemData& device = devices.front();
    // A device whose server item is missing or is not a server item opens nothing.
    TreeItemData* record = recordOf(findConnectionTreeItemUsingData(device.connectionId));
    if (!record || record->type != CONNECTION_TREE_ITEM) return;
    // The server record is copied before the launcher runs, so the copy stays valid even if the
    // tree changes while the launcher runs.
    const ConnectionTreeItemData server(*static_cast<ConnectionTreeItemData*>(record));
    launchers->deviceProperties(app, frame, device, server.serverMajor, server.serverMinor, server.serverRevision);
}
