// GUIController: the desktop main window. Builds the frame from the embedded layout (a frame holding the
// tree of servers and devices), its menu-bar icon and the log viewer, and wires the window's parts to the
// frame: the tree (MainTree), its menus (MainMenus), the messages (MainMessages), the keys (MainKeys) and
// the windows other parts ask for (RequestedWindows). Itself it keeps the frame's geometry, the close box,
// showing and hiding the frame, and the take-down at exit.
//
// Works over any Application: the desktop shell creates it (GUIApplication::createDesktopController, name =
// the log target text), the service front end's ServiceGUIApplication with the name "service". Owned by its
// creator (LocalApplication::controller, ServiceGUIApplication::controller_), which calls start() once,
// shutdown() once on its exit path, then deletes it. Owns its parts; the frame belongs to the toolkit and is
// destroyed by shutdown(). Main thread only: every request leaves as a queued bus event, nothing here waits
// for its result.
#pragma once

#include <memory>

#include "core/Controller.h"
#include "foundation/EventBus.h"
#include "gui/DialogLaunchers.h"
#include "gui/GuiPrompts.h"

class CustomLogViewerController;
class DisplayErrorGuard;
class FocusReturn;
class GUIFrame;
class LayoutResources;
class MainKeys;
class MainMenus;
class MainMessages;
class MainTree;
class QvuiTaskbarIcon;
class RequestedWindows;
class TrayWatch;
class wxCloseEvent;
class wxIcon;
class wxMoveEvent;
class wxSizeEvent;
class wxTreeCtrl;
class wxTreeEvent;

class GUIController : public Controller {
public:
    // `prompts` and `launchers` (owned from here on) null mean the native dialogs and this build's launchers.
    GUIController(const wxString& name, Application* app, bool adminMode, GuiPrompts* prompts = nullptr,
                  DialogLaunchers* launchers = nullptr);
    ~GUIController() override;

    // Shows the main window unless the start is minimised ("-g" or "/General/AutoMinimize") and a system
    // tray shows the icon that brings it back, or the host product started the program (it asks for the
    // window with "SHOW").
    void start() override;
    // Removes the bindings, stores the window position, destroys the frame, shuts the log viewer down.
    void shutdown() override;

    // The parts, for tests and for the service front end.
    GUIFrame* mainFrame() const { return frame; }
    wxTreeCtrl* treeControl() const { return treeCtrl; }
    MainTree& tree() const { return *tree_; }
    MainMenus& menus() const { return *menus_; }
    MainMessages& messages() const { return *messages_; }
    CustomLogViewerController* logViewerController() const { return logViewer; }
    QvuiTaskbarIcon* taskbarIconObject() const { return taskbarIcon; }

    // The close box: with a tray the frame hides and the icon animates; without one (no tray on this
    // desktop) the frame is minimised instead, so that it stays reachable from the task bar.
    void closeToTray(bool trayAvailable);

    // The desktop's tray went (false) or came (true): a lost icon leaves the window as the way back into the
    // program, so the window shows (unless the host product keeps it) and keeps a task-bar entry; a tray
    // that comes takes the icon.
    void trayChanged(bool present);

private:
    void createFrame();
    // True when a tray shows the icon now.
    bool trayShowsIcon() const;
    // The frame keeps a task-bar entry where no tray shows the icon.
    void keepTaskBarEntry(bool keep);
    void initializeMainFrame(const wxIcon& icon);
    void bindMainFrameEvents();

    // Shows the frame (un-minimised); the first showing of a frame built hidden keeps its stored size.
    void showFrame();
    void handleResizeEvent(wxSizeEvent& event);
    void handleMoveEvent(wxMoveEvent& event);
    // Notes where the frame shows now; false when it does not show.
    bool noteFramePlace();
    void handleMainFrameClosing(wxCloseEvent& event);
    void handleDisplayMainframe(wxThreadEvent& event);
    void handleHideMainFrame(wxThreadEvent& event);
    void handleHotKeysChanged(wxThreadEvent& event);
    void handleTreeRightClick(wxTreeEvent& event);
    void handleTreeDoubleClick(wxTreeEvent& event);

    std::unique_ptr<LayoutResources> resources;  // first in, last out
    std::unique_ptr<DisplayErrorGuard> displayErrors_;  // from the start to the end of the window
    std::unique_ptr<GuiPrompts> prompts;
    std::unique_ptr<DialogLaunchers> launchers;
    GUIFrame* frame = nullptr;       // destroyed by shutdown()
    wxTreeCtrl* treeCtrl = nullptr;  // a child of the frame
    std::unique_ptr<MainTree> tree_;
    std::unique_ptr<MainMenus> menus_;
    std::unique_ptr<MainMessages> messages_;
    std::unique_ptr<MainKeys> keys_;
    std::unique_ptr<RequestedWindows> requestedWindows_;
    QvuiTaskbarIcon* taskbarIcon = nullptr;          // owned; made again when the tray that showed it goes
    std::unique_ptr<wxIcon> windowIcon_;             // the icon of the window and of the tray
    std::unique_ptr<TrayWatch> trayWatch_;
    std::unique_ptr<FocusReturn> focusReturn_;  // the keyboard back to the tree when a dialog closes
    CustomLogViewerController* logViewer = nullptr;  // owned
    // The top left of the frame, the manager's frame included, as it last showed (the place it was given
    // before): what shutdown() stores, the corner the next start puts at the stored place.
    wxPoint framePlace;
    bool startMinimized = false;
    bool everShown_ = false;
    bool shutDown = false;
    Bus::Subscriptions subscriptions_;  // the frame's own bus bindings; last: unbinds first
};
