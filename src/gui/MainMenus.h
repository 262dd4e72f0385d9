// MainMenus: the tree's three pop-up menus (root, server, device) and every item's command. Loads the
// menus from the layout and filters them once ("/General/ShowMenuItems", "/General/HideMenuItems", the
// service item's label); before a menu shows it ticks and enables its items for the clicked node and the
// auto-use rules; each item posts its request on the bus, asks through the prompts, or opens a dialog
// through the launchers.
//
// Ownership: owned by GUIController; owns the three menus. `app`, `frame`, `tree`, `prompts` and
// `launchers` are not owned and outlive it (the item bindings live on the frame and go with it).
// Threading: main thread only; every request leaves as a queued bus event, nothing waits for its result.
#pragma once

#include <wx/event.h>

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/treebase.h>

class Application;
class ConnectionTreeItemData;
class DeviceTreeItemData;
class DialogLaunchers;
class GuiPrompts;
class MainTree;
class wxCommandEvent;
class wxFrame;
class wxMenu;

class MainMenus : public wxEvtHandler {
public:
    MainMenus(Application* app, bool adminMode, wxFrame* frame, MainTree& tree, GuiPrompts& prompts,
              DialogLaunchers& launchers);
    ~MainMenus() override;
    MainMenus(const MainMenus&) = delete;
    MainMenus& operator=(const MainMenus&) = delete;

    // 0 the root's menu, 1 a server's, 2 a device's.
    wxMenu* menu(int which) const { return which == 0 ? rootMenu : which == 1 ? serverMenu : deviceMenu; }

    // The menu filter: removes the items that "/General/ShowMenuItems" and "/General/HideMenuItems" ask
    // for, labels the service item, and collapses doubled separators. Run once per menu at construction.
    void hideSpecifiedMenuItems(wxMenu* menu, const wxString& menuName);

    // Prepare a menu for the clicked node and pop it up (through the prompts) at `at` in the tree's
    // coordinates, or at the mouse position when `at` is wxDefaultPosition.
    void showRootMenu(const wxPoint& at = wxDefaultPosition);
    void showServerMenu(ConnectionTreeItemData* record, const wxPoint& at = wxDefaultPosition);
    void showDeviceMenu(DeviceTreeItemData* record, const wxPoint& at = wxDefaultPosition);
    // The menu of `item`'s kind.
    void showMenuFor(const wxTreeItemId& item, const wxPoint& at = wxDefaultPosition);
    // Uses, stops using or disconnects the selected devices, by the focused device's state.
    void toggleUse();
    void displayDeviceProperties();

private:
    void bindMenuItems();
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
    void handleDisplayManualHubsEditor(wxCommandEvent& event);
    void handleSettingsMenuItem(wxCommandEvent& event);
    void handleDisplayReverseClients(wxCommandEvent& event);
    void handleDisplayServerProperties(wxCommandEvent& event);
    void handleDisplayDeviceProperties(wxCommandEvent& event);
    void handleHotKeysMenuItem(wxCommandEvent& event);

    Application* app;
    bool adminMode;
    wxFrame* frame;
    MainTree& tree;
    GuiPrompts& prompts;
    DialogLaunchers& launchers;
    wxMenu* rootMenu = nullptr;  // owned
    wxMenu* serverMenu = nullptr;
    wxMenu* deviceMenu = nullptr;
    wxString previousEvent;  // the last custom event text sent
};
