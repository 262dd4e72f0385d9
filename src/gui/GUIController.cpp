#include "gui/GUIController.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/tokenzr.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

#include "foundation/Application.h"
#include "foundation/ProductInfo.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "gui/CustomLogViewerController.h"
#include "gui/GUIFrame.h"
#include "gui/LayoutResources.h"
#include "gui/MappedWindowMove.h"
#include "gui/QvuiTaskbarIcon.h"
#include "gui/ResourceIcons.h"
#include "dialogs/TreeItemData.h"
#include "dialogs/WindowPlacement.h"

namespace {
const long kDefaultWidth = 400;
const long kDefaultHeight = 250;
// The smallest window size that is laid out and stored: the tree still has room for its scroll bars.
const wxSize kSmallestFrame(160, 100);
}  // namespace

GUIController::GUIController(const wxString& name, Application* app, bool adminMode, GuiPrompts* prompts,
                             DialogLaunchers* launchers)
    : Controller(name, app, adminMode),
      prompts(prompts ? prompts : createNativeGuiPrompts()),
      launchers(launchers ? launchers : createDialogLaunchers()) {
    this->launchers->setPrompts(this->prompts.get());
    WindowPlacement::installMappedMove(&MappedWindowMove::move);
    initializeAndLoadResources();
    frame = new GUIFrame;
    if (!wxXmlResource::Get()->LoadFrame(frame, nullptr, "mainFrame")) {
        // Without the layout the window is still a frame with its tree.
        frame->Create(nullptr, wxID_ANY, ProductInfo::clientName);
        new wxTreeCtrl(frame, XRCID("treeCtrl"), wxDefaultPosition, wxDefaultSize, wxTR_DEFAULT_STYLE | wxTR_MULTIPLE);
    }
    startMinimized = app->flags.startMinimized;
    if (wxTheApp) {
        wxTheApp->SetTopWindow(frame);
        if (auto* guiApp = wxDynamicCast(wxTheApp, wxApp)) guiApp->SetExitOnFrameDelete(true);
    }
    app->flags.guiActive = true;
    tree = wxDynamicCast(frame->FindWindow(XRCID("treeCtrl")), wxTreeCtrl);
    wxASSERT_MSG(tree, "the main window has no tree control");
    rootMenu = wxXmlResource::Get()->LoadMenu("RootMenu");
    serverMenu = wxXmlResource::Get()->LoadMenu("ServerMenu");
    deviceMenu = wxXmlResource::Get()->LoadMenu("DeviceMenu");
    if (!rootMenu) rootMenu = new wxMenu;
    if (!serverMenu) serverMenu = new wxMenu;
    if (!deviceMenu) deviceMenu = new wxMenu;
    hideSpecifiedMenuItems(rootMenu, "RootMenu");
    hideSpecifiedMenuItems(serverMenu, "ServerMenu");
    hideSpecifiedMenuItems(deviceMenu, "DeviceMenu");
    logViewer = new CustomLogViewerController(frame, name);
    bindEvents();
    loadTreeImages();
    wxIcon icon = loadIcon("usb.png");
    initializeMainFrame(icon);
    taskbarIcon = new QvuiTaskbarIcon(icon);
    addTreeRoot();
    bindMainFrameEvents();
}

GUIController::~GUIController() {
    if (!shutDown) shutdown();
    WindowPlacement::installMappedMove(nullptr);
    delete logViewer;
    delete taskbarIcon;
    delete rootMenu;
    delete serverMenu;
    delete deviceMenu;
}

void GUIController::initializeAndLoadResources() { resources.reset(new LayoutResources); }

void GUIController::initializeMainFrame(wxIcon& icon) {
    frame->SetIcon(icon);
    const int width = static_cast<int>(app->configReadLong("/General/MainFrameWidth", kDefaultWidth));
    const int height = static_cast<int>(app->configReadLong("/General/MainFrameHeight", kDefaultHeight));
    frame->SetSize(width, height);
    frame->SetTitle(ProductInfo::clientName);
    const int x = static_cast<int>(app->configReadLong("/General/MainFrameX", 0));
    const int y = static_cast<int>(app->configReadLong("/General/MainFrameY", 0));
    if (x < 1 || y < 1 || wxDisplay::GetFromPoint(wxPoint(x, y)) == wxNOT_FOUND)
        WindowPlacement::centre(*frame);
    else
        WindowPlacement::moveTo(*frame, wxPoint(x, y));
    if (app->configReadBool("/General/AlwaysOnTop", false))
        frame->SetWindowStyleFlag(frame->GetWindowStyleFlag() | wxSTAY_ON_TOP);
    // Where no tray exists the frame keeps its task-bar entry, so that a minimised window can come back.
    if (!wxTaskBarIcon::IsAvailable())
        frame->SetWindowStyleFlag(frame->GetWindowStyleFlag() & ~wxFRAME_NO_TASKBAR);
}

void GUIController::hideSpecifiedMenuItems(wxMenu* menu, const wxString& menuName) {
    const wxString useAll = Translations::getString("USE_DEVICES_ON_HUB_MENU_ITEM");
    if (!app->configReadString("/General/ShowMenuItems", "").Contains(useAll)) {
        const int id = menu->FindItem(useAll);
        if (id != wxNOT_FOUND) menu->Destroy(id);
    }
    const wxString hidden = app->configReadString("/General/HideMenuItems", "");
    const wxString hideList =
        hidden + (hidden.empty() ? "" : ",") + Translations::getString("HOTKEYS_EVENT_HANDLER_MENU_ITEM");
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
    const int serviceId = menu->FindItem("INSTALLUNINSTALLSERVICEMENUITEM");
    if (serviceId != wxNOT_FOUND) {
        const wxString wanted =
            Translations::getString(app->flags.serviceFrontEnd ? "UNINSTALL_SERVICE_TEXT" : "INSTALL_SERVICE_TEXT");
        if (app->configReadString("/General/HideMenuItems", "").Contains(wanted))
            menu->Destroy(serviceId);
        else
            menu->SetLabel(serviceId, wanted);
    }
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

void GUIController::bindEvents() {
    if (!subscriptions_.empty()) return;
    subscriptions_.add<EVT_SHOW_MESSAGE>(this, &GUIController::handleShowMessage);
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &GUIController::handleConnectionEvent);
    subscriptions_.add<EVT_DEVICE_STATE_CHANGE>(this, &GUIController::handleDeviceEvent);
    subscriptions_.add<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(this, &GUIController::handleDisplayCoalescableMessageBox);
    subscriptions_.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &GUIController::handleDisplaySingleMessageBox);
    subscriptions_.add<EVT_DISPLAY_ABOUT>(this, &GUIController::handleDisplayAbout);
    subscriptions_.add<EVT_DISPLAY_MAINFRAME>(this, &GUIController::handleDisplayMainframe);
    subscriptions_.add<EVT_HIDE_MAINFRAME>(this, &GUIController::handleHideMainFrame);
    subscriptions_.add<EVT_SHOW_STATISTICS>(this, &GUIController::handleShowStatistics);
    subscriptions_.add<EVT_START_SERVER_ADMIN>(this, &GUIController::handleStartServerAdmin);
    subscriptions_.add<EVT_REQUEST_DEVICE_PASSWORD>(this, &GUIController::handleRequestDevicePassword);
    subscriptions_.add<EVT_HOT_KEYS_CHANGED>(this, &GUIController::handleHotKeysChanged);
    subscriptions_.add<EVT_DISPLAY_MANAGE_IGNORES_DIALOG>(this, &GUIController::handleDisplayManageIgnoresDialog);
    subscriptions_.add<EVT_COM_PORT_BOUND>(this, &GUIController::handleComPortBound);
}

void GUIController::unbindEvents() { subscriptions_.clear(); }

void GUIController::bindMainFrameEvents() {
    frame->Bind(wxEVT_SIZE, &GUIController::handleResizeEvent, this);
    frame->Bind(wxEVT_CLOSE_WINDOW, &GUIController::handleMainFrameClosing, this);
    frame->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &GUIController::handleTreeRightClick, this);
    frame->Bind(wxEVT_TREE_ITEM_COLLAPSED, &GUIController::handleTreeItemCollapsed, this);
    frame->Bind(wxEVT_TREE_ITEM_ACTIVATED, &GUIController::handleTreeDoubleClick, this);
    frame->Bind(wxEVT_TREE_SEL_CHANGED, &GUIController::handleTreeSelChanged, this);
    bindMenuItems();
    frame->Bind(wxEVT_CHAR_HOOK, &GUIController::handleKeyDown, this);
}

void GUIController::handleResizeEvent(wxSizeEvent& event) {
    const wxSize size = event.GetSize();
    // While a window manager adds its frame the toolkit reports a passing size of a few pixels: laying
    // the tree out in it gives its scroll bars a negative size, and storing it would open the next run
    // as a dot.
    if (size.x < kSmallestFrame.x || size.y < kSmallestFrame.y) return;
    frame->Layout();
    app->configWriteInt("/General/MainFrameWidth", size.x, false);
    app->configWriteInt("/General/MainFrameHeight", size.y, false);
    event.Skip();  // the window's placement (dialogs/WindowPlacement) waits for this settled size
}

void GUIController::handleMainFrameClosing(wxCloseEvent& event) {
    if (!event.CanVeto()) {
        event.Skip();  // the toolkit insists (the session ends): let the frame go
        return;
    }
    event.Veto();
    closeToTray(wxTaskBarIcon::IsAvailable());
}

void GUIController::closeToTray(bool trayAvailable) {
    if (!trayAvailable) {
        frame->Iconize(true);
        return;
    }
    frame->Hide();
    if (taskbarIcon) taskbarIcon->animate();
}

void GUIController::handleDisplayMainframe(wxThreadEvent&) {
    frame->Show();
    frame->Iconize(false);
    frame->Raise();
    frame->SetFocus();
    tree->SetFocus();  // keys go to the tree at once
}

void GUIController::handleHideMainFrame(wxThreadEvent&) { frame->Hide(); }

void GUIController::handleHotKeysChanged(wxThreadEvent&) {}

void GUIController::start() {
    if (startMinimized) return;
    if (app->configReadBool("/General/AutoMinimize", false)) return;
    frame->Show();
    // Keys go to the tree at once; the tree moves by keys only from a current node.
    if (!tree->GetFocusedItem().IsOk()) tree->SetFocusedItem(tree->GetRootItem());
    tree->SetFocus();
}

void GUIController::shutdown() {
    if (shutDown) return;
    shutDown = true;
    unbindEvents();
    const wxPoint position = frame->GetPosition();
    app->configWriteInt("/General/MainFrameX", position.x, false);
    app->configWriteInt("/General/MainFrameY", position.y, false);
    frame->Unbind(wxEVT_SIZE, &GUIController::handleResizeEvent, this);
    frame->Unbind(wxEVT_CLOSE_WINDOW, &GUIController::handleMainFrameClosing, this);
    frame->Destroy();
    logViewer->shutdown();
}
