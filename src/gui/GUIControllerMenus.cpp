// The tree's three pop-up menus: preparing each before it shows, and every item's action.
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

#include "foundation/Application.h"
#include "core/AutoUseKeys.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/EventBus.h"
#include "foundation/DottedVersion.h"
#include "foundation/Translations.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/StateBits.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "gui/GUIController.h"
#include "gui/GUIFrame.h"
#include "dialogs/TreeItemData.h"

namespace {

wxString versionText(uint8_t major, uint8_t minor, uint8_t revision) {
    return wxString::Format("%u.%u.%u", major, minor, revision);
}

ToggleAutoUsePayload autoUsePayloadOf(const DeviceTreeItemData& d) {
    return ToggleAutoUsePayload(d.serverSerial, d.serverName, d.serverInterfaceName, d.idProduct, d.idVendor,
                                d.address, d.connectionId, d.state);
}
}  // namespace

// Copies, so that a modal prompt whose loop changes the tree cannot leave them dangling.
template <class Record>
std::vector<Record> GUIController::selectedRecords(int type) const {
    std::vector<Record> records;
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    for (const wxTreeItemId item : selected) {
        TreeItemData* record = recordOf(item);
        if (record && record->type == type) records.push_back(Record(*static_cast<Record*>(record)));
    }
    return records;
}

wxString GUIController::qualifierOf(const wxString& serverName, const wxString& serverSerial,
                                    const wxString& interfaceName) const {
    // The two app flags decide whether the server name and the interface name take part in the
    // qualifier. The server menu and the device menu both build their server-level key through
    // this, so the key they look up matches the key stored for that server.
    return AutoUseKeys::serverQualifier(serverName, serverSerial, interfaceName, app->flags.qualifyByName,
                                        app->flags.qualifyByInterface);
}

bool GUIController::autoUseKeyOn(const wxString& key) {
    wxString value;
    // The result is true only when the key exists and its stored text is exactly "1"; a missing
    // key or any other text, such as "true", counts as off.
    return app->configReadString(key, &value) && value == "1";
}

void GUIController::bindMenuItems() {
    struct Row {
        const char* item;
        void (GUIController::*handler)(wxCommandEvent&);
    };
    // Each row joins an XRC item name to a handler. The binding is made on the frame, so a click
    // in any of the three pop-up menus reaches that handler.
    static const Row rows[] = {
        {"autoFindMenuItem", &GUIController::handleAutoFindToggle},
        {"manualHubsMenuItem", &GUIController::handleDisplayManualHubsEditor},
        {"installUninstallServiceMenuItem", &GUIController::handleInstallUninstallService},
        {"autoShareAllMenuItem", &GUIController::handleAutoUseAllToggle},
        {"autoMinimizeMenuItem", &GUIController::handleAutoMinimizeToggle},
        {"alwaysOnTopMenuItem", &GUIController::handleAlwaysOnTopToggle},
        {"systemMessagesMenuItem", &GUIController::handleShowSystemMessages},
        {"settingsMenuItem", &GUIController::handleSettingsMenuItem},
        {"aboutMenuItem", &GUIController::handleDisplayAboutMenuItem},
        {"exitMenuItem", &GUIController::handleExitMenuItem},
        {"autoShareServerMenuItem", &GUIController::handleAutoUseServerToggle},
        {"shareServerMenuItem", &GUIController::handleUseServer},
        {"reverseClientsMenuItem", &GUIController::handleDisplayReverseClients},
        {"serverPropertiesMenuItem", &GUIController::handleDisplayServerProperties},
        {"shareMenuItem", &GUIController::handleShareDevice},
        {"ignoreDeviceMenuItem", &GUIController::handleIgnoreDevice},
        {"deviceCustomEventHandlerMenuItem", &GUIController::handleDeviceCustomEventHandlerSet},
        {"devicePropertiesMenuItem", &GUIController::handleDisplayDeviceProperties},
        {"hotKeysMenuItem", &GUIController::handleHotKeysMenuItem},
    };
    for (const Row& row : rows) frame->Bind(wxEVT_MENU, row.handler, this, XRCID(row.item));
    // The three per-device auto-use items share one handler, and each lambda passes the event that
    // handler should post.
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { handleAutoUseToggle(EVT_TOGGLE_AUTO_USE_BY_DEVICE); },
                XRCID("autoShareDeviceMenuItem"));
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { handleAutoUseToggle(EVT_TOGGLE_AUTO_USE_BY_PORT); },
                XRCID("autoSharePortMenuItem"));
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { handleAutoUseToggle(EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT); },
                XRCID("autoShareDevicePortMenuItem"));
}

void GUIController::showRootMenu(const wxPoint& at) {
    // An item that is missing from the loaded menu is skipped instead of being dereferenced.
    auto check = [&](const char* item, bool on) {
        if (wxMenuItem* found = rootMenu->FindItem(XRCID(item))) found->Check(on);
    };
    // When no AutoFind value is stored yet, the startup flag gives the default, so the check
    // matches the behaviour in effect.
    check("autoFindMenuItem", app->configReadBool("/General/AutoFind", app->flags.autoFind));
    check("autoMinimizeMenuItem", app->configReadBool("/General/AutoMinimize", false));
    check("autoShareAllMenuItem", app->configReadBool("/AutoShare/All", false));
    check("alwaysOnTopMenuItem", app->configReadBool("/General/AlwaysOnTop", false));
    prompts->popupMenu(tree, rootMenu, at);
}

void GUIController::showServerMenu(ConnectionTreeItemData* record, const wxPoint& at) {
    wxArrayTreeItemIds selected;
    const size_t n = tree->GetSelections(selected);
    // An All key needs no qualifier, so an empty one is passed.
    const bool allOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::All, ""));
    const wxString qualifier = qualifierOf(record->serverName, record->serverSerial, record->interfaceName);
    const bool serverOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::Server, qualifier));
    // Reverse clients works on one server at a time: it is enabled for at most one selected item
    // and only while the connection is not in its connecting state.
    serverMenu->Enable(XRCID("reverseClientsMenuItem"), n <= 1 && !(record->state & ConnectionStateBits::connecting));
    if (wxMenuItem* item = serverMenu->FindItem(XRCID("autoShareServerMenuItem"))) {
        // The All setting or this server's own key is enough to show a check. While All is on, the
        // item is also disabled, so it shows as checked but cannot be changed from here.
        item->Check(allOn || serverOn);
        item->Enable(!allOn);
    }
    serverMenu->Enable(XRCID("serverPropertiesMenuItem"), n < 2);
    prompts->popupMenu(tree, serverMenu, at);
}

void GUIController::showDeviceMenu(DeviceTreeItemData* record, const wxPoint& at) {
    wxArrayTreeItemIds selected;
    const size_t n = tree->GetSelections(selected);
    const bool allOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::All, ""));
    // A device's server-level key must be built from the same three fields that showServerMenu
    // uses, or the two menus would read different keys.
    const wxString qualifier = qualifierOf(record->serverName, record->serverSerial, record->serverInterfaceName);
    const bool serverOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::Server, qualifier));
    const struct {
        const char* item;
        AutoUseKeys::Level level;
    } autoUseItems[] = {{"autoShareDeviceMenuItem", AutoUseKeys::Level::Device},
                        {"autoSharePortMenuItem", AutoUseKeys::Level::Port},
                        {"autoShareDevicePortMenuItem", AutoUseKeys::Level::DevicePort}};
    for (const auto& row : autoUseItems) {
        wxMenuItem* item = deviceMenu->FindItem(XRCID(row.item));
        if (!item) continue;
        // Each level builds its own key from the server qualifier plus the product id, vendor id
        // and address. The key function decides which of these fields each level uses.
        const wxString key = AutoUseKeys::key(row.level, qualifier, record->idProduct, record->idVendor, record->address);
        // An item shows checked when its own key is on or when a broader setting (All, or this
        // server) covers it.
        item->Check(autoUseKeyOn(key) || allOn || serverOn);
        // These items can be changed only for a single selected item and only when no broader
        // setting already covers the device.
        item->Enable(n <= 1 && !allOn && !serverOn);
    }
    if (wxMenuItem* use = deviceMenu->FindItem(XRCID("shareMenuItem"))) {
        use->Enable(!allOn && !serverOn);
        // The label follows the device's state. For example, an unused device reads "use". A used
        // device that is bound to this connection offers "stop using". A device used through
        // another connection offers "disconnect user" in admin mode and "in use" otherwise.
        // toggleUse branches the same way.
        const char* key = "USE_MENU_ITEM";
        if (ClientModel::inUse(record->state)) {
            if (record->connectionUUID == record->boundConnectionUUID)
                key = "STOP_USING_MENU_ITEM";
            else
                key = adminMode ? "DISCONNECT_USER_MENU_ITEM" : "DEVICE_IN_USE_MENU_ITEM";
        }
        use->SetItemLabel(Translations::getString(key));
    }
    // Ignore, custom event and properties each act on one device, so they are disabled when two or
    // more items are selected.
    for (const char* item : {"ignoreDeviceMenuItem", "deviceCustomEventHandlerMenuItem", "devicePropertiesMenuItem"})
        if (deviceMenu->FindItem(XRCID(item))) deviceMenu->Enable(XRCID(item), n < 2);
    prompts->popupMenu(tree, deviceMenu, at);
}

void GUIController::handleAutoFindToggle(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_AUTO_FIND>(); }
void GUIController::handleInstallUninstallService(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_SERVICE>(); }
void GUIController::handleAutoUseAllToggle(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>(); }
void GUIController::handleShowSystemMessages(wxCommandEvent&) { Bus::postSignal<EVT_SHOW_SYSTEM_MESSAGES>(); }
void GUIController::handleDisplayAboutMenuItem(wxCommandEvent&) { Bus::postSignal<EVT_DISPLAY_ABOUT>(); }

void GUIController::handleAutoMinimizeToggle(wxCommandEvent&) {
    // The new value is the opposite of the stored one, where a missing value counts as false, so
    // the first click stores true.
    app->configWriteBool("/General/AutoMinimize", !app->configReadBool("/General/AutoMinimize", false));
}

void GUIController::handleAlwaysOnTopToggle(wxCommandEvent&) {
    const bool wasOn = app->configReadBool("/General/AlwaysOnTop", false);
    app->configWriteBool("/General/AlwaysOnTop", !wasOn);
    const long style = frame->GetWindowStyleFlag();
    // The style flag is set from the value read before the write, so the window always ends up
    // matching what was just stored.
    frame->SetWindowStyleFlag(wasOn ? style & ~wxSTAY_ON_TOP : style | wxSTAY_ON_TOP);
}

void GUIController::handleExitMenuItem(wxCommandEvent&) {
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(true));
}

void GUIController::handleAutoUseServerToggle(wxCommandEvent&) {
    // The device-specific fields (product id, vendor id, address and state) are zero because this
    // toggle applies to a whole server.
    for (const ConnectionTreeItemData& server : selectedRecords<ConnectionTreeItemData>(CONNECTION_TREE_ITEM))
        Bus::post<EVT_TOGGLE_AUTO_USE_BY_SERVER>(ToggleAutoUsePayload(
            server.serverSerial, server.serverName, server.interfaceName, 0, 0, 0, server.connectionId, 0));
}

void GUIController::handleUseServer(wxCommandEvent&) {
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    // Only server items are used. Each direct device child of a server gets its own use request,
    // whatever state it is in, and non-device children are skipped.
    for (const wxTreeItemId item : selected) {
        TreeItemData* record = recordOf(item);
        if (!record || record->type != CONNECTION_TREE_ITEM) continue;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie)) {
            TreeItemData* childRecord = recordOf(child);
            if (!childRecord || childRecord->type != DEVICE_TREE_ITEM) continue;
            const auto& device = *static_cast<DeviceTreeItemData*>(childRecord);
            Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(device.address, device.connectionId));
        }
    }
}

void GUIController::handleShareDevice(wxCommandEvent&) { toggleUse(); }

void GUIController::handleAutoUseToggle(int eventId) {
    // Every selected device gets one payload, posted under the event that matches eventId. Any id
    // other than the device or port events is posted as device-and-port.
    for (const DeviceTreeItemData& device : selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM)) {
        const ToggleAutoUsePayload payload = autoUsePayloadOf(device);
        if (eventId == EVT_TOGGLE_AUTO_USE_BY_DEVICE)
            Bus::post<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(payload);
        else if (eventId == EVT_TOGGLE_AUTO_USE_BY_PORT)
            Bus::post<EVT_TOGGLE_AUTO_USE_BY_PORT>(payload);
        else
            Bus::post<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(payload);
    }
}

void GUIController::toggleUse() {
    const std::vector<DeviceTreeItemData> devices = selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM);
    // The mode comes from the focused device; a focused node that is not a device (root, server) lends it
    // from the first selected device instead, so a server record is never read as a device's.
    TreeItemData* focused = recordOf(tree->GetFocusedItem());
    const DeviceTreeItemData* modeDevice = focused && focused->type == DEVICE_TREE_ITEM
                                               ? static_cast<DeviceTreeItemData*>(focused)
                                               : (devices.empty() ? nullptr : &devices.front());
    // With no focused device and no selected device, there is nothing to take a mode from, so
    // nothing happens.
    if (!modeDevice) return;
    // Only selected devices in the same used state as the mode device are acted on. For example,
    // if the focused device is unused and the selection also holds two used devices, only the
    // unused ones get use requests, and the used ones are left alone.
    const bool actOnUsed = ClientModel::inUse(modeDevice->state);
    for (const DeviceTreeItemData& device : devices) {
        const bool used = ClientModel::inUse(device.state);
        if (used != actOnUsed) continue;
        const QualifiedAddressPayload address(device.address, device.connectionId);
        if (!used) {
            Bus::post<EVT_REQUEST_USE_DEVICE>(address);
        } else if (device.connectionUUID == device.boundConnectionUUID) {
            Bus::post<EVT_REQUEST_STOP_USING_DEVICE>(address);
        } else if (!adminMode) {
            // displayDeviceProperties always opens the first selected device, whichever device
            // reached this branch.
            displayDeviceProperties();
        } else {
            kickUser(device);
        }
    }
}

void GUIController::kickUser(const DeviceTreeItemData& device) {
    const QualifiedAddressPayload address(device.address, device.connectionId);
    // Once the prompt has been turned off (the default is on), the stop is posted straight away
    // with no question.
    if (!app->configReadBool("/General/KickUserPrompt", true)) {
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(address);
        return;
    }
    const wxString question =
        wxString::Format(Translations::getString("KICK_DEVICE_USER_QUESTION"), device.clientId, device.product);
    const int answer = prompts->askQuestion(frame, question, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION,
                                            Translations::getString("YES_BUTTON_LABEL"),
                                            Translations::getString("YES_NEVER_PROMPT_BUTTON_LABEL"),
                                            Translations::getString("NO_BUTTON_LABEL"));
    // Both wxID_YES and wxID_NO stop the use, and wxID_NO also turns the prompt off for later
    // calls. A cancel or any other answer leaves everything unchanged.
    if (answer == wxID_YES) {
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(address);
    } else if (answer == wxID_NO) {
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(address);
        app->configWriteBool("/General/KickUserPrompt", false);
    }
}

void GUIController::handleIgnoreDevice(wxCommandEvent&) {
    for (const DeviceTreeItemData& device : selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM)) {
        // A device that is still in use is not ignored. It gets an error box, and the loop moves
        // on to the next device.
        if (ClientModel::inUse(device.state)) {
            Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
                MessageBoxEvent(Translations::getString("STOP_USING_BEFORE_IGNORE_MSG"), MessageBoxStyle::error));
            continue;
        }
        const wxTreeItemId serverItem = findConnectionTreeItemUsingData(device.connectionId);
        TreeItemData* record = recordOf(serverItem);
        // The server record supplies the version. A device whose server item is missing or is not
        // a server item is skipped without any prompt.
        if (!record || record->type != CONNECTION_TREE_ITEM) continue;
        auto* server = static_cast<ConnectionTreeItemData*>(record);
        const wxString version = versionText(server->serverMajor, server->serverMinor, server->serverRevision);
        // A server older than 3.6.7, or a device without a serial, gets a plain yes/no question
        // whose request always carries false as its last flag. For example, server bytes 3,6,2
        // give "3.6.2", which is less, so this path is taken.
        if (DottedVersion::versionLessThan(version, "3.6.7") || device.deviceSerial.empty()) {
            const wxString question =
                wxString::Format(Translations::getString("IGNORE_DEVICE_QUESTION"), device.idVendor, device.idProduct);
            if (prompts->askQuestion(frame, question, wxYES_NO | wxCENTRE | wxICON_QUESTION, "", "", "") == wxID_YES)
                Bus::post<EVT_IGNORE_DEVICE_REQUEST>(IgnoreDevicePayload(
                    device.idVendor, device.idProduct, device.connectionId, device.deviceSerial, false));
            continue;
        }
        const wxString question = wxString::Format(Translations::getString("SERIAL_QUALIFY_IGNORE_DEVICE_QUESTION"),
                                                   device.idVendor, device.idProduct, device.deviceSerial);
        const int answer = prompts->askQuestion(
            frame, question, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION | wxCANCEL_DEFAULT,
            Translations::getString("IGNORE_ALL_BUTTON_LABEL"), Translations::getString("IGNORE_JUST_THIS_BUTTON_LABEL"),
            Translations::getString("CANCEL_BUTTON_LABEL"));
        // Cancel posts nothing. The last flag is true only for wxID_NO, which is the button with
        // the second label, and false for wxID_YES.
        if (answer == wxID_YES || answer == wxID_NO)
            Bus::post<EVT_IGNORE_DEVICE_REQUEST>(IgnoreDevicePayload(device.idVendor, device.idProduct,
                                                                     device.connectionId, device.deviceSerial,
                                                                     answer == wxID_NO));
    }
}

void GUIController::handleDeviceCustomEventHandlerSet(wxCommandEvent&) {
    for (const DeviceTreeItemData& device : selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM)) {
        wxString text;
        // The last text entered is offered as the default for the next prompt. A cancelled prompt
        // or an empty answer skips that device, and the remembered text stays as it was.
        if (!prompts->askText(frame, "Please enter a custom event for this device", previousEvent, &text) ||
            text.empty())
            continue;
        Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(device.address, device.connectionId, text));
        previousEvent = text;
    }
}
