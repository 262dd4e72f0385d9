/*
 * Builds the tree's three popup menus from the layout resource and removes the items the settings
 * hide. Before each popup, it sets checks, labels and enabled states from the configuration and
 * the clicked record. Menu commands are bound on the frame by XRC id. Each handler reads the
 * tree's current selection and then posts a bus event per selected record, asks through the
 * prompts, or opens a dialog through the launchers. The three menus are owned here and deleted in
 * the destructor.
 */
#include "gui/MainMenus.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

#include "core/AutoUseKeys.h"
#include "core/ClientModel.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/EventBus.h"
#include "foundation/DottedVersion.h"
#include "foundation/Translations.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/StateBits.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "gui/DialogLaunchers.h"
#include "gui/GuiPrompts.h"
#include "gui/MainTree.h"
#include "dialogs/DialogTexts.h"
#include "dialogs/TreeItemData.h"

namespace {
// Copies the device record's server, product, vendor, address, connection and state fields into
// the payload in its argument order.
ToggleAutoUsePayload autoUsePayloadOf(const DeviceTreeItemData& d) {
    return ToggleAutoUsePayload(d.serverSerial, d.serverName, d.serverInterfaceName, d.idProduct, d.idVendor,
                                d.address, d.connectionId, d.state);
}

wxMenu* loadMenu(const char* name) {
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(name);
    // A menu missing from the layout becomes an empty one, so later FindItem and Enable calls and
    // the popup still have a menu to work on.
    return menu ? menu : new wxMenu;
}
}  // namespace

MainMenus::MainMenus(Application* app, bool adminMode, wxFrame* frame, MainTree& tree, GuiPrompts& prompts,
                     DialogLaunchers& launchers)
    : app(app), adminMode(adminMode), frame(frame), tree(tree), prompts(prompts), launchers(launchers) {
    rootMenu = loadMenu("RootMenu");
    serverMenu = loadMenu("ServerMenu");
    deviceMenu = loadMenu("DeviceMenu");
    // Each menu is filtered under its own name, which the "owner^label" tokens of the hide list
    // are matched against.
    hideSpecifiedMenuItems(rootMenu, "RootMenu");
    hideSpecifiedMenuItems(serverMenu, "ServerMenu");
    hideSpecifiedMenuItems(deviceMenu, "DeviceMenu");
    bindMenuItems();
}

MainMenus::~MainMenus() {
    delete rootMenu;
    delete serverMenu;
    delete deviceMenu;
}

void MainMenus::hideSpecifiedMenuItems(wxMenu* menu, const wxString& menuName) {
    // The item with this translated label is kept only when the ShowMenuItems setting contains
    // that label; without the setting it is removed.
    const wxString useAll = Translations::getString("USE_DEVICES_ON_HUB_MENU_ITEM");
    if (!app->configReadString("/General/ShowMenuItems", "").Contains(useAll)) {
        const int id = menu->FindItem(useAll);
        if (id != wxNOT_FOUND) menu->Destroy(id);
    }
    const wxString hidden = app->configReadString("/General/HideMenuItems", "");
    // The hotkeys item's label is always appended to the hide list, so it is removed from any menu
    // that has it.
    const wxString hideList =
        hidden + (hidden.empty() ? "" : ",") + Translations::getString("HOTKEYS_EVENT_HANDLER_MENU_ITEM");
    // A token is either "label" or "MenuName^label". For example, "ServerMenu^Properties" removes
    // that item only from the server menu, while a plain "Properties" removes it from every menu
    // that has it. An all-upper-case token that matches no label is tried again as a translation
    // key.
    for (const wxString& token : wxSplit(hideList, ',', '\0')) {
        wxString owner, label = token;
        const size_t caret = token.find('^');
        if (caret != wxString::npos) {
            owner = token.substr(0, caret);
            label = token.substr(caret + 1);
        }
        if (label.empty()) continue;
        int id = menu->FindItem(label);
        if (id == wxNOT_FOUND && label == label.Upper()) id = menu->FindItem(Translations::getString(label));
        if (id != wxNOT_FOUND && (owner.empty() || owner == menuName)) menu->Destroy(id);
    }
    // The service item is found by its label text. It is then relabelled to install or uninstall
    // according to serviceFrontEnd, or removed when HideMenuItems contains that wanted text.
    const int serviceId = menu->FindItem("INSTALLUNINSTALLSERVICEMENUITEM");
    if (serviceId != wxNOT_FOUND) {
        const wxString wanted =
            Translations::getString(app->flags.serviceFrontEnd ? "UNINSTALL_SERVICE_TEXT" : "INSTALL_SERVICE_TEXT");
        if (app->configReadString("/General/HideMenuItems", "").Contains(wanted))
            menu->Destroy(serviceId);
        else
            menu->SetLabel(serviceId, wanted);
    }
    // Removing items can leave two separators side by side. Each pass destroys the second of the
    // first such pair and rescans from the start, because Destroy changes the list being walked.
    // Passes repeat until no pair is left; leading and trailing separators are not touched.
    bool again = true;
    while (again) {
        again = false;
        const wxMenuItemList& items = menu->GetMenuItems();
        bool previousWasSeparator = false;
        for (wxMenuItem* item : items) {
            if (item->IsSeparator() && previousWasSeparator) {
                menu->Destroy(item);
                again = true;
                break;
            }
            previousWasSeparator = item->IsSeparator();
        }
    }
}

wxString MainMenus::qualifierOf(const wxString& serverName, const wxString& serverSerial,
                                const wxString& interfaceName) const {
    return AutoUseKeys::serverQualifier(serverName, serverSerial, interfaceName, app->flags.qualifyByName,
                                        app->flags.qualifyByInterface);
}

// A key counts as on only when it is stored and equals "1"; a missing key is off.
bool MainMenus::autoUseKeyOn(const wxString& key) {
    wxString value;
    return app->configReadString(key, &value) && value == "1";
}

void MainMenus::bindMenuItems() {
    struct Row {
        const char* item;
        void (MainMenus::*handler)(wxCommandEvent&);
    };
    static const Row rows[] = {
        {"autoFindMenuItem", &MainMenus::handleAutoFindToggle},
        {"manualHubsMenuItem", &MainMenus::handleDisplayManualHubsEditor},
        {"installUninstallServiceMenuItem", &MainMenus::handleInstallUninstallService},
        {"autoShareAllMenuItem", &MainMenus::handleAutoUseAllToggle},
        {"autoMinimizeMenuItem", &MainMenus::handleAutoMinimizeToggle},
        {"alwaysOnTopMenuItem", &MainMenus::handleAlwaysOnTopToggle},
        {"systemMessagesMenuItem", &MainMenus::handleShowSystemMessages},
        {"settingsMenuItem", &MainMenus::handleSettingsMenuItem},
        {"aboutMenuItem", &MainMenus::handleDisplayAboutMenuItem},
        {"exitMenuItem", &MainMenus::handleExitMenuItem},
        {"autoShareServerMenuItem", &MainMenus::handleAutoUseServerToggle},
        {"shareServerMenuItem", &MainMenus::handleUseServer},
        {"reverseClientsMenuItem", &MainMenus::handleDisplayReverseClients},
        {"serverPropertiesMenuItem", &MainMenus::handleDisplayServerProperties},
        {"shareMenuItem", &MainMenus::handleShareDevice},
        {"ignoreDeviceMenuItem", &MainMenus::handleIgnoreDevice},
        {"deviceCustomEventHandlerMenuItem", &MainMenus::handleDeviceCustomEventHandlerSet},
        {"devicePropertiesMenuItem", &MainMenus::handleDisplayDeviceProperties},
        {"hotKeysMenuItem", &MainMenus::handleHotKeysMenuItem},
    };
    for (const Row& row : rows) frame->Bind(wxEVT_MENU, row.handler, this, XRCID(row.item));
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { handleAutoUseToggle(EVT_TOGGLE_AUTO_USE_BY_DEVICE); },
                XRCID("autoShareDeviceMenuItem"));
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { handleAutoUseToggle(EVT_TOGGLE_AUTO_USE_BY_PORT); },
                XRCID("autoSharePortMenuItem"));
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { handleAutoUseToggle(EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT); },
                XRCID("autoShareDevicePortMenuItem"));
}

void MainMenus::showMenuFor(const wxTreeItemId& item, const wxPoint& at) {
    TreeItemData* record = tree.recordOf(item);
    // The root item, an item with no record, or a root-type record gets the root menu; any other
    // record that is not a device is handled as a server.
    if (item == tree.control()->GetRootItem() || !record || record->type == ROOT_TREE_ITEM)
        showRootMenu(at);
    else if (record->type == DEVICE_TREE_ITEM)
        showDeviceMenu(static_cast<DeviceTreeItemData*>(record), at);
    else
        showServerMenu(static_cast<ConnectionTreeItemData*>(record), at);
}

void MainMenus::showRootMenu(const wxPoint& at) {
    // Only items that the filter left in the menu are checked; a removed item is skipped.
    auto check = [&](const char* item, bool on) {
        if (wxMenuItem* found = rootMenu->FindItem(XRCID(item))) found->Check(on);
    };
    // AutoFind falls back to the program's flag when the setting is not stored.
    check("autoFindMenuItem", app->configReadBool("/General/AutoFind", app->flags.autoFind));
    check("autoMinimizeMenuItem", app->configReadBool(SettingDefaults::autoMinimize));
    check("autoShareAllMenuItem", app->configReadBool("/AutoShare/All", false));
    check("alwaysOnTopMenuItem", app->configReadBool(SettingDefaults::alwaysOnTop));
    prompts.popupMenu(tree.control(), rootMenu, at);
}

void MainMenus::showServerMenu(ConnectionTreeItemData* record, const wxPoint& at) {
    const size_t n = tree.selectionCount();
    const bool allOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::All, ""));
    const wxString qualifier = qualifierOf(record->serverName, record->serverSerial, record->interfaceName);
    const bool serverOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::Server, qualifier));
    // Reverse clients needs at most one selected node and a server whose state lacks the
    // connecting bit; properties likewise needs at most one.
    serverMenu->Enable(XRCID("reverseClientsMenuItem"), n <= 1 && !(record->state & ConnectionStateBits::connecting));
    if (wxMenuItem* item = serverMenu->FindItem(XRCID("autoShareServerMenuItem"))) {
        // With the all-devices key on, the server item shows checked and is disabled.
        item->Check(allOn || serverOn);
        item->Enable(!allOn);
    }
    serverMenu->Enable(XRCID("serverPropertiesMenuItem"), n < 2);
    prompts.popupMenu(tree.control(), serverMenu, at);
}

void MainMenus::showDeviceMenu(DeviceTreeItemData* record, const wxPoint& at) {
    const size_t n = tree.selectionCount();
    const bool allOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::All, ""));
    const wxString qualifier = qualifierOf(record->serverName, record->serverSerial, record->serverInterfaceName);
    const bool serverOn = autoUseKeyOn(AutoUseKeys::key(AutoUseKeys::Level::Server, qualifier));
    const struct {
        const char* item;
        AutoUseKeys::Level level;
    } autoUseItems[] = {{"autoShareDeviceMenuItem", AutoUseKeys::Level::Device},
                        {"autoSharePortMenuItem", AutoUseKeys::Level::Port},
                        {"autoShareDevicePortMenuItem", AutoUseKeys::Level::DevicePort}};
    // Each level's item is checked when its own key or a wider key (all or server) is on. It can
    // be toggled only for a single selection with neither wider key on; for example, with the
    // server key on and the device key off, the item is checked and greyed.
    for (const auto& row : autoUseItems) {
        wxMenuItem* item = deviceMenu->FindItem(XRCID(row.item));
        if (!item) continue;
        const wxString key = AutoUseKeys::key(row.level, qualifier, record->idProduct, record->idVendor, record->address);
        item->Check(autoUseKeyOn(key) || allOn || serverOn);
        item->Enable(n <= 1 && !allOn && !serverOn);
    }
    // The use item is disabled while the all or server auto-use key is on.
    if (wxMenuItem* use = deviceMenu->FindItem(XRCID("shareMenuItem"))) {
        use->Enable(!allOn && !serverOn);
        const char* key = "USE_MENU_ITEM";
        // The label follows the device's state. A free device gets USE_MENU_ITEM. A device in use
        // with matching UUIDs gets STOP_USING_MENU_ITEM. A device in use elsewhere gets
        // DISCONNECT_USER_MENU_ITEM in admin mode and DEVICE_IN_USE_MENU_ITEM otherwise.
        if (ClientModel::inUse(record->state)) {
            if (record->connectionUUID == record->boundConnectionUUID)
                key = "STOP_USING_MENU_ITEM";
            else
                key = adminMode ? "DISCONNECT_USER_MENU_ITEM" : "DEVICE_IN_USE_MENU_ITEM";
        }
        use->SetItemLabel(Translations::getString(key));
    }
    for (const char* item : {"ignoreDeviceMenuItem", "deviceCustomEventHandlerMenuItem", "devicePropertiesMenuItem"})
        if (deviceMenu->FindItem(XRCID(item))) deviceMenu->Enable(XRCID(item), n < 2);
    prompts.popupMenu(tree.control(), deviceMenu, at);
}

void MainMenus::handleAutoFindToggle(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_AUTO_FIND>(); }
void MainMenus::handleInstallUninstallService(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_SERVICE>(); }
void MainMenus::handleAutoUseAllToggle(wxCommandEvent&) { Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>(); }
void MainMenus::handleShowSystemMessages(wxCommandEvent&) { Bus::postSignal<EVT_SHOW_SYSTEM_MESSAGES>(); }
void MainMenus::handleDisplayAboutMenuItem(wxCommandEvent&) { Bus::postSignal<EVT_DISPLAY_ABOUT>(); }

void MainMenus::handleAutoMinimizeToggle(wxCommandEvent&) {
    // Flips the stored value; unlike always-on-top, no window change follows.
    app->configWriteBool(SettingDefaults::autoMinimize.key, !app->configReadBool(SettingDefaults::autoMinimize));
}

void MainMenus::handleAlwaysOnTopToggle(wxCommandEvent&) {
    const bool wasOn = app->configReadBool(SettingDefaults::alwaysOnTop);
    app->configWriteBool(SettingDefaults::alwaysOnTop.key, !wasOn);
    const long style = frame->GetWindowStyleFlag();
    // The style is set from the value read before the write, so the window and the setting flip
    // together.
    frame->SetWindowStyleFlag(wasOn ? style & ~wxSTAY_ON_TOP : style | wxSTAY_ON_TOP);
}

void MainMenus::handleExitMenuItem(wxCommandEvent&) { Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(true)); }

void MainMenus::handleAutoUseServerToggle(wxCommandEvent&) {
    // One toggle is posted per selected server, with product, vendor, address and state set to 0.
    for (const ConnectionTreeItemData& server : tree.selectedRecords<ConnectionTreeItemData>(CONNECTION_TREE_ITEM))
        Bus::post<EVT_TOGGLE_AUTO_USE_BY_SERVER>(ToggleAutoUsePayload(
            server.serverSerial, server.serverName, server.interfaceName, 0, 0, 0, server.connectionId, 0));
}

void MainMenus::handleUseServer(wxCommandEvent&) {
    // Posts one use request for each device that devicesOfSelectedServers returns.
    for (const DeviceTreeItemData& device : tree.devicesOfSelectedServers())
        Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(device.address, device.connectionId));
}

void MainMenus::handleShareDevice(wxCommandEvent&) { toggleUse(); }

void MainMenus::handleAutoUseToggle(int eventId) {
    for (const DeviceTreeItemData& device : tree.selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM)) {
        const ToggleAutoUsePayload payload = autoUsePayloadOf(device);
        if (eventId == EVT_TOGGLE_AUTO_USE_BY_DEVICE)
            Bus::post<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(payload);
        else if (eventId == EVT_TOGGLE_AUTO_USE_BY_PORT)
            Bus::post<EVT_TOGGLE_AUTO_USE_BY_PORT>(payload);
        else
            Bus::post<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(payload);
    }
}

void MainMenus::toggleUse() {
    const std::vector<DeviceTreeItemData> devices = tree.selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM);
    // The mode comes from the focused device; a focused node that is not a device (root, server) lends it
    // from the first selected device instead, so a server record is never read as a device's.
    TreeItemData* focused = tree.focusedRecord();
    const DeviceTreeItemData* modeDevice = focused && focused->type == DEVICE_TREE_ITEM
                                               ? static_cast<DeviceTreeItemData*>(focused)
                                               : (devices.empty() ? nullptr : &devices.front());
    if (!modeDevice) return;
    // Only devices in the same use state as the mode device are acted on, so a mixed selection
    // either starts using the free devices or releases the used ones, never both.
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
            displayDeviceProperties();
        } else {
            kickUser(device);
        }
    }
}

void MainMenus::kickUser(const DeviceTreeItemData& device) {
    const QualifiedAddressPayload address(device.address, device.connectionId);
    // When KickUserPrompt is stored as off, the stop is posted without asking; the setting
    // defaults to on.
    if (!app->configReadBool("/General/KickUserPrompt", true)) {
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(address);
        return;
    }
    const wxString question =
        wxString::Format(Translations::getString("KICK_DEVICE_USER_QUESTION"), device.clientId, device.product);
    const int answer = prompts.askQuestion(frame, question, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION,
                                           Translations::getString("YES_BUTTON_LABEL"),
                                           Translations::getString("YES_NEVER_PROMPT_BUTTON_LABEL"),
                                           Translations::getString("NO_BUTTON_LABEL"));
    // Both YES and NO stop the device, and NO also turns the prompt off for later kicks; any other
    // answer, such as cancel, leaves the device in use.
    if (answer == wxID_YES) {
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(address);
    } else if (answer == wxID_NO) {
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(address);
        app->configWriteBool("/General/KickUserPrompt", false);
    }
}

void MainMenus::handleIgnoreDevice(wxCommandEvent&) {
    for (const DeviceTreeItemData& device : tree.selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM)) {
        // A device in use is refused with an error box and skipped; the rest of the selection is
        // still processed.
        if (ClientModel::inUse(device.state)) {
            Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
                MessageBoxEvent(DialogTexts::ignoreRefusalText(device), MessageBoxStyle::error));
            continue;
        }
        const ConnectionTreeItemData* server = tree.serverRecord(device.connectionId);
        if (!server) continue;
        // A server older than 3.6.7, or a device without a serial, gets a plain yes/no question. A
        // yes posts an ignore by vendor and product with the last flag false.
        if (DottedVersion::versionLessThan(server->versionText(), "3.6.7") || device.deviceSerial.empty()) {
            const wxString question =
                wxString::Format(Translations::getString("IGNORE_DEVICE_QUESTION"), device.idVendor, device.idProduct);
            if (prompts.askQuestion(frame, question, wxYES_NO | wxCENTRE | wxICON_QUESTION, "", "", "") == wxID_YES)
                Bus::post<EVT_IGNORE_DEVICE_REQUEST>(IgnoreDevicePayload(
                    device.idVendor, device.idProduct, device.connectionId, device.deviceSerial, false));
            continue;
        }
        const wxString question = wxString::Format(Translations::getString("SERIAL_QUALIFY_IGNORE_DEVICE_QUESTION"),
                                                   device.idVendor, device.idProduct, device.deviceSerial);
        const int answer = prompts.askQuestion(
            frame, question, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION | wxCANCEL_DEFAULT,
            Translations::getString("IGNORE_ALL_BUTTON_LABEL"), Translations::getString("IGNORE_JUST_THIS_BUTTON_LABEL"),
            Translations::getString("CANCEL_BUTTON_LABEL"));
        // For a newer server with a serial, YES posts with the flag false and NO with it true,
        // matching the "ignore all" and "just this" buttons in the order passed; cancel posts
        // nothing.
        if (answer == wxID_YES || answer == wxID_NO)
            Bus::post<EVT_IGNORE_DEVICE_REQUEST>(IgnoreDevicePayload(device.idVendor, device.idProduct,
                                                                     device.connectionId, device.deviceSerial,
                                                                     answer == wxID_NO));
    }
}

void MainMenus::handleDeviceCustomEventHandlerSet(wxCommandEvent&) {
    for (const DeviceTreeItemData& device : tree.selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM)) {
        wxString text;
        // The prompt starts with the last text posted, so one event can be reused across devices.
        // A cancel or an empty answer skips only that device and leaves the previous text
        // unchanged.
        if (!prompts.askText(frame, "Please enter a custom event for this device", previousEvent, &text) ||
            text.empty())
            continue;
        Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(device.address, device.connectionId, text));
        previousEvent = text;
    }
}

void MainMenus::handleDisplayManualHubsEditor(wxCommandEvent&) { launchers.manualHubs(frame, app); }

void MainMenus::handleSettingsMenuItem(wxCommandEvent&) { launchers.settings(frame, app); }

void MainMenus::handleDisplayReverseClients(wxCommandEvent&) {
    for (const ConnectionTreeItemData& server : tree.selectedRecords<ConnectionTreeItemData>(CONNECTION_TREE_ITEM)) {
        // Each selected server is checked on its own: one older than 2.4.5 gets an error box, and
        // a newer one gets its reverse-clients dialog.
        if (DottedVersion::versionLessThan(server.versionText(), "2.4.5"))
            Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
                MessageBoxEvent("Requires version 2.4.5 or later of the Server", MessageBoxStyle::error));
        else
            launchers.reverseClients(frame, server.secure, server.serverSerial);
    }
}

void MainMenus::handleDisplayServerProperties(wxCommandEvent&) {
    const std::vector<ConnectionTreeItemData> servers =
        tree.selectedRecords<ConnectionTreeItemData>(CONNECTION_TREE_ITEM);
    // Only the first selected server's properties open.
    if (!servers.empty()) launchers.serverProperties(app, frame, tree.model(), servers.front());
}

void MainMenus::handleDisplayDeviceProperties(wxCommandEvent&) { displayDeviceProperties(); }

// The menu filter removes the item, so only a test reaches this.
void MainMenus::handleHotKeysMenuItem(wxCommandEvent&) {
    const std::vector<DeviceTreeItemData> devices = tree.selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM);
    // Only the first selected device is passed on.
    if (!devices.empty())
        launchers.hotKeys(frame, app, devices.front().product, devices.front().serverSerial, devices.front().address);
}

void MainMenus::displayDeviceProperties() {
    const std::vector<DeviceTreeItemData> devices = tree.selectedRecords<DeviceTreeItemData>(DEVICE_TREE_ITEM);
    if (devices.empty()) return;
    const DeviceTreeItemData& device = devices.front();
    // The server is looked up by the device's connection id; when there is none, nothing opens.
    const ConnectionTreeItemData* found = tree.serverRecord(device.connectionId);
    if (!found) return;
    const ConnectionTreeItemData server(*found);
    launchers.deviceProperties(app, frame, tree.model(), device, server.serverMajor, server.serverMinor,
                             server.serverRevision);
}
