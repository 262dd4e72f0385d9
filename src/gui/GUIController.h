// GUIController: the desktop main window's controller. Builds the main window from the embedded layout (a
// frame holding the tree of servers and devices), the three pop-up menus of the tree, the menu-bar icon and
// the log viewer; mirrors the state events into the tree through the ClientModel; turns menu items, keys
// and message events into bus requests, prompts and dialogs; and takes it all down at exit.
//
// Works over any Application: the desktop shell creates it (GUIApplication::createDesktopController, name =
// the log target text), the service front end's ServiceGUIApplication with the name "service". Owned by its
// creator (LocalApplication::controller, ServiceGUIApplication::controller_), which calls start() once,
// shutdown() once on its exit path, then deletes it. Main thread only: every request leaves as a queued bus
// event, nothing here waits for its result.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/dialog.h>
#include <wx/treebase.h>

#include "core/ClientModel.h"
#include "core/Controller.h"
#include "foundation/EventBus.h"
#include "gui/DialogLaunchers.h"
#include "gui/GuiPrompts.h"

class ConnectionTreeItemData;
class CustomLogViewerController;
class DeviceTreeItemData;
class GUIFrame;
class LayoutResources;
class QvuiTaskbarIcon;
class TreeItemData;
class wxImageList;
class wxKeyEvent;
class wxListCtrl;
class wxMenu;
class wxTreeCtrl;
class wxTreeEvent;

class GUIController : public Controller {
public:
    // `prompts` and `launchers` (owned from here on) null mean the native dialogs and this build's launchers.
    GUIController(const wxString& name, Application* app, bool adminMode, GuiPrompts* prompts = nullptr,
                  DialogLaunchers* launchers = nullptr);
    ~GUIController() override;

    // Shows the main window unless the start is minimised ("-g" or "/General/AutoMinimize").
    void start() override;
    // Removes the bindings, stores the window position, destroys the frame, shuts the log viewer down.
    void shutdown() override;

    // The parts, for tests and for the service front end.
    GUIFrame* mainFrame() const { return frame; }
    wxTreeCtrl* treeControl() const { return tree; }
    wxMenu* menu(int which) const { return which == 0 ? rootMenu : which == 1 ? serverMenu : deviceMenu; }
    CustomLogViewerController* logViewerController() const { return logViewer; }
    QvuiTaskbarIcon* taskbarIconObject() const { return taskbarIcon; }
    wxDialog* listMessageBox() const { return listMsgBox; }
    wxListCtrl* listMessageList() const { return listMsgBoxList; }
    const ClientModel& model() const { return clientModel; }

    // The menu filter: removes the items that "/General/ShowMenuItems" and "/General/HideMenuItems" ask
    // for, labels the service item, and collapses doubled separators. Run once per menu at construction.
    void hideSpecifiedMenuItems(wxMenu* menu, const wxString& menuName);

    // Prepare a menu for the clicked node and pop it up (through the prompts) at `at` in the tree's
    // coordinates, or at the mouse position when `at` is wxDefaultPosition.
    void showRootMenu(const wxPoint& at = wxDefaultPosition);
    void showServerMenu(ConnectionTreeItemData* record, const wxPoint& at = wxDefaultPosition);
    void showDeviceMenu(DeviceTreeItemData* record, const wxPoint& at = wxDefaultPosition);
    // Uses, stops using or disconnects the selected devices, by the focused device's state.
    void toggleUse();
    void displayDeviceProperties();

    // The close box: with a tray the frame hides and the icon animates; without one (no tray on this
    // desktop) the frame is minimised instead, so that it stays reachable from the task bar.
    void closeToTray(bool trayAvailable);

    // The server node of `connectionId` among the root's children, or an invalid item.
    wxTreeItemId findConnectionTreeItemUsingData(uint16_t connectionId) const;

private:
    // construction
    void initializeAndLoadResources();
    void initializeMainFrame(wxIcon& icon);
    void loadTreeImages();
    void addTreeRoot();
    void bindEvents();
    void unbindEvents();
    void bindMainFrameEvents();
    void bindMenuItems();

    // frame
    void handleResizeEvent(wxSizeEvent& event);
    void handleMainFrameClosing(wxCloseEvent& event);
    void handleDisplayMainframe(wxThreadEvent& event);
    void handleHideMainFrame(wxThreadEvent& event);
    void handleHotKeysChanged(wxThreadEvent& event);

    // tree
    void handleShowMessage(wxThreadEvent& event);
    void handleConnectionEvent(wxThreadEvent& event);
    void handleDeviceEvent(wxThreadEvent& event);
    void handleComPortBound(wxThreadEvent& event);
    void handleTreeRightClick(wxTreeEvent& event);
    void handleTreeItemCollapsed(wxTreeEvent& event);
    void handleTreeDoubleClick(wxTreeEvent& event);
    void handleTreeSelChanged(wxTreeEvent& event);
    wxTreeItemId findDeviceItem(const wxTreeItemId& server, uint32_t address, uint16_t connectionId) const;
    void selectForMenu(const wxTreeItemId& item);
    void showMenuFor(const wxTreeItemId& item, const wxPoint& at = wxDefaultPosition);
    // Where a menu opened from the keyboard for `item` appears: under the start of its label, in the
    // tree's coordinates (the item is scrolled into view first).
    wxPoint menuPointOf(const wxTreeItemId& item);
    TreeItemData* recordOf(const wxTreeItemId& item) const;
    void replaceRecord(const wxTreeItemId& item, TreeItemData* record);

    // menus
    template <class Record> std::vector<Record> selectedRecords(int type) const;
    wxString qualifierOf(const wxString& serverName, const wxString& serverSerial, const wxString& interfaceName) const;
    bool autoUseKeyOn(const wxString& key);
    void handleAutoFindToggle(wxCommandEvent& event);
    void handleInstallUninstallService(wxCommandEvent& event);
    void handleAutoUseAllToggle(wxCommandEvent& event);
    void handleAutoMinimizeToggle(wxCommandEvent& event);
    void handleAlwaysOnTopToggle(wxCommandEvent& event);
    void handleShowSystemMessages(wxCommandEvent& event);
    void handleDisplayAboutMenuItem(wxCommandEvent& event);
    void handleExitMenuItem(wxCommandEvent& event);
    void handleAutoUseServerToggle(wxCommandEvent& event);
    void handleUseServer(wxCommandEvent& event);
    void handleShareDevice(wxCommandEvent& event);
    void handleAutoUseToggle(int eventId);
    void handleIgnoreDevice(wxCommandEvent& event);
    void handleDeviceCustomEventHandlerSet(wxCommandEvent& event);
    void kickUser(const DeviceTreeItemData& device);

    // message boxes, prompts and launchers
    void handleDisplaySingleMessageBox(wxThreadEvent& event);
    void handleDisplayCoalescableMessageBox(wxThreadEvent& event);
    void handleListMsgBoxCloseButtonClick(wxCommandEvent& event);
    void handleRequestDevicePassword(wxThreadEvent& event);
    void handleDisplayAbout(wxThreadEvent& event);
    void handleShowStatistics(wxThreadEvent& event);
    void handleStatisticsViewerClosing(wxCloseEvent& event);
    void handleStartServerAdmin(wxThreadEvent& event);
    void handleDisplayManageIgnoresDialog(wxThreadEvent& event);
    void handleDisplayManualHubsEditor(wxCommandEvent& event);
    void handleSettingsMenuItem(wxCommandEvent& event);
    void handleDisplayReverseClients(wxCommandEvent& event);
    void handleDisplayServerProperties(wxCommandEvent& event);
    void handleDisplayDeviceProperties(wxCommandEvent& event);
    void handleHotKeysMenuItem(wxCommandEvent& event);
    void buildListMessageBox();

    // keys
    void handleKeyDown(wxKeyEvent& event);

    std::unique_ptr<LayoutResources> resources;  // first in, last out
    std::unique_ptr<GuiPrompts> prompts;
    std::unique_ptr<DialogLaunchers> launchers;
    ClientModel clientModel;
    QvuiTaskbarIcon* taskbarIcon = nullptr;  // owned
    GUIFrame* frame = nullptr;               // destroyed by shutdown()
    wxTreeCtrl* tree = nullptr;              // a child of the frame
    bool startMinimized = false;
    wxMenu* rootMenu = nullptr;  // owned
    wxMenu* serverMenu = nullptr;
    wxMenu* deviceMenu = nullptr;
    CustomLogViewerController* logViewer = nullptr;  // owned
    wxDialog* listMsgBox = nullptr;  // a child of the frame, built on first use
    wxListCtrl* listMsgBoxList = nullptr;
    int listMsgBoxRows = 0;
    bool listMsgBoxShowPending = false;
    bool listMsgBoxCreated = false;
    wxWindow* statisticsViewer = nullptr;  // owned by the toolkit; null when none is open
    wxString previousEvent;                // the last custom event text sent
    bool shutDown = false;
    Bus::Subscriptions subscriptions_;  // every bus binding of this object; unbinds itself first
};
