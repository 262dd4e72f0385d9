#include "gui/GUIController.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/taskbar.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/ProductInfo.h"
#include "gui/CustomLogViewerController.h"
#include "gui/DisplayErrorGuard.h"
#include "gui/FocusReturn.h"
#include "gui/GUIFrame.h"
#include "gui/LayoutResources.h"
#include "gui/MainKeys.h"
#include "gui/MainMenus.h"
#include "gui/MainMessages.h"
#include "gui/MainTree.h"
#include "gui/MappedWindowMove.h"
#include "gui/QvuiTaskbarIcon.h"
#include "gui/RequestedWindows.h"
#include "gui/ResourceIcons.h"
#include "gui/TrayWatch.h"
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
      resources(new LayoutResources),
      displayErrors_(std::make_unique<DisplayErrorGuard>()),
      prompts(prompts ? prompts : createNativeGuiPrompts()),
      launchers(launchers ? launchers : createDialogLaunchers()) {
    this->launchers->setPrompts(this->prompts.get());
    WindowPlacement::installMappedMove(&MappedWindowMove::move);
    createFrame();
    startMinimized = app->flags.startMinimized;
    app->flags.guiActive = true;
    tree_ = std::make_unique<MainTree>(app, treeCtrl);
    menus_ = std::make_unique<MainMenus>(app, adminMode, frame, *tree_, *this->prompts, *this->launchers);
    messages_ = std::make_unique<MainMessages>(app, frame, *tree_, *this->prompts);
    requestedWindows_ = std::make_unique<RequestedWindows>(app, frame, *this->launchers, tree_->model());
    logViewer = new CustomLogViewerController(frame, name);
    subscriptions_.add<EVT_DISPLAY_MAINFRAME>(this, &GUIController::handleDisplayMainframe);
    subscriptions_.add<EVT_HIDE_MAINFRAME>(this, &GUIController::handleHideMainFrame);
    subscriptions_.add<EVT_HOT_KEYS_CHANGED>(this, &GUIController::handleHotKeysChanged);
    windowIcon_ = std::make_unique<wxIcon>(loadIcon("usb.png"));
    initializeMainFrame(*windowIcon_);
    taskbarIcon = new QvuiTaskbarIcon(*windowIcon_);
    trayWatch_ = std::make_unique<TrayWatch>([this](bool present) { trayChanged(present); });
    bindMainFrameEvents();
    keys_ = std::make_unique<MainKeys>(app, frame, *tree_, *menus_, *this->prompts);
    focusReturn_ = std::make_unique<FocusReturn>(frame, treeCtrl);
}

GUIController::~GUIController() {
    if (!shutDown) shutdown();
    WindowPlacement::installMappedMove(nullptr);
    trayWatch_.reset();
    delete logViewer;
    delete taskbarIcon;
    displayErrors_.reset();
}

bool GUIController::trayShowsIcon() const {
    return trayWatch_ ? trayWatch_->trayPresent() : wxTaskBarIcon::IsAvailable();
}

void GUIController::createFrame() {
    frame = new GUIFrame;
    if (!wxXmlResource::Get()->LoadFrame(frame, nullptr, "mainFrame")) {
        // Without the layout the window is still a frame with its tree.
        frame->Create(nullptr, wxID_ANY, ProductInfo::clientName);
        new wxTreeCtrl(frame, XRCID("treeCtrl"), wxDefaultPosition, wxDefaultSize, wxTR_DEFAULT_STYLE | wxTR_MULTIPLE);
    }
    if (wxTheApp) {
        wxTheApp->SetTopWindow(frame);
        if (auto* guiApp = wxDynamicCast(wxTheApp, wxApp)) guiApp->SetExitOnFrameDelete(true);
    }
    treeCtrl = wxDynamicCast(frame->FindWindow(XRCID("treeCtrl")), wxTreeCtrl);
    wxASSERT_MSG(treeCtrl, "the main window has no tree control");
}

void GUIController::initializeMainFrame(const wxIcon& icon) {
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
    framePlace = frame->GetPosition();
    if (app->configReadBool(SettingDefaults::alwaysOnTop))
        frame->SetWindowStyleFlag(frame->GetWindowStyleFlag() | wxSTAY_ON_TOP);
    // Where no tray exists the frame keeps its task-bar entry, so that a minimised window can come back.
    keepTaskBarEntry(!wxTaskBarIcon::IsAvailable());
}

void GUIController::keepTaskBarEntry(bool keep) {
    const long style = frame->GetWindowStyleFlag();
    const long wanted = keep ? style & ~wxFRAME_NO_TASKBAR : style | wxFRAME_NO_TASKBAR;
    if (wanted != style) frame->SetWindowStyleFlag(wanted);
}

void GUIController::bindMainFrameEvents() {
    frame->Bind(wxEVT_SIZE, &GUIController::handleResizeEvent, this);
    frame->Bind(wxEVT_MOVE, &GUIController::handleMoveEvent, this);
    frame->Bind(wxEVT_CLOSE_WINDOW, &GUIController::handleMainFrameClosing, this);
    frame->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &GUIController::handleTreeRightClick, this);
    frame->Bind(wxEVT_TREE_ITEM_ACTIVATED, &GUIController::handleTreeDoubleClick, this);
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

// A frame that does not show yet (or any more) is where it was asked to be.
void GUIController::handleMoveEvent(wxMoveEvent& event) {
    event.Skip();
    if (!noteFramePlace()) framePlace = frame->GetPosition();
}

// The toolkit's own idea of the frame's place can be the top left of its inside under a window manager,
// which the next start would take for the frame's: the window crept by the manager's frame on every run.
bool GUIController::noteFramePlace() {
    wxPoint place;
    if (!frame->IsShown() || frame->IsIconized() || !MappedWindowMove::frameTopLeft(*frame, &place)) return false;
    framePlace = place;
    return true;
}

void GUIController::handleMainFrameClosing(wxCloseEvent& event) {
    if (!event.CanVeto()) {
        event.Skip();  // the toolkit insists (the session ends): let the frame go
        return;
    }
    event.Veto();
    closeToTray(trayShowsIcon());
}

void GUIController::closeToTray(bool trayAvailable) {
    if (!trayAvailable) {
        frame->Iconize(true);
        return;
    }
    frame->Hide();
    if (taskbarIcon) taskbarIcon->animate();
}

void GUIController::trayChanged(bool present) {
    keepTaskBarEntry(!present);
    if (present) {
        wxLogMessage("A system tray came: the tray icon shows in it");
        return;
    }
    // The icon went with its tray's window (or was handed back to the root window): a new one waits for the
    // next tray, into which it docks by itself.
    delete taskbarIcon;
    taskbarIcon = new QvuiTaskbarIcon(*windowIcon_);
    displayErrors_->report("as the system tray went away");
    if (app->flags.startedByHost && !frame->IsShown()) {
        wxLogMessage("The system tray went away with the tray icon: the main window stays hidden until the host "
                     "product asks for it");
        return;
    }
    wxLogMessage("The system tray went away with the tray icon: the main window shows instead");
    showFrame();
}

void GUIController::showFrame() {
    const bool first = !everShown_ && !frame->IsShown();
    everShown_ = true;
    // A frame built hidden (a minimised start) and filled since comes up at its inside's size when shown at
    // last: grown by the window manager's frame, and by a full tree as tall as the screen. So it first shows
    // without its tree, and takes its stored size again once the window manager has placed it.
    const wxSize stored = frame->GetSize();
    if (first) treeCtrl->Hide();
    frame->Show();
    frame->Iconize(false);
    if (!first) return;
    auto restore = [this, stored] {
        frame->SetSize(stored);
        treeCtrl->Show();
        frame->Layout();
        treeCtrl->SetFocus();
    };
    // Without a window manager nothing frames or places the window: it stands as it was asked at once.
    if (MappedWindowMove::windowManagerRuns())
        WindowPlacement::whenPlaced(*frame, restore);
    else
        frame->CallAfter(restore);
}

void GUIController::handleDisplayMainframe(wxThreadEvent&) {
    showFrame();
    frame->Raise();
    frame->SetFocus();
    treeCtrl->SetFocus();  // keys go to the tree at once
}

void GUIController::handleHideMainFrame(wxThreadEvent&) { frame->Hide(); }

// The hot keys are read where a device is used; the window shows nothing of them.
void GUIController::handleHotKeysChanged(wxThreadEvent&) {}

void GUIController::handleTreeRightClick(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) return;
    tree_->selectForMenu(item);
    menus_->showMenuFor(item);
}

void GUIController::handleTreeDoubleClick(wxTreeEvent&) {
    TreeItemData* record = tree_->focusedRecord();
    if (record && record->type == DEVICE_TREE_ITEM) menus_->toggleUse();
}

void GUIController::start() {
    if (startMinimized || app->configReadBool(SettingDefaults::autoMinimize)) {
        // Hidden, the window comes back only through the tray icon: where no tray shows one, it shows, unless
        // the host product started the program, which brings the window up itself ("SHOW").
        if (trayShowsIcon()) return;
        if (app->flags.startedByHost) {
            wxLogMessage("Started hidden by the host product: no system tray shows the icon, and the main window "
                         "shows when the host asks for it");
            return;
        }
        wxLogMessage("No system tray to show the icon in: the main window shows instead of starting minimised");
    }
    everShown_ = true;
    frame->Show();
    // Keys go to the tree at once; the tree moves by keys only from a current node.
    if (!treeCtrl->GetFocusedItem().IsOk()) treeCtrl->SetFocusedItem(treeCtrl->GetRootItem());
    treeCtrl->SetFocus();
}

void GUIController::shutdown() {
    if (shutDown) return;
    shutDown = true;
    focusReturn_.reset();
    subscriptions_.clear();
    requestedWindows_->unbind();
    messages_->unbind();
    tree_->unbind();
    noteFramePlace();
    app->configWriteInt("/General/MainFrameX", framePlace.x, false);
    app->configWriteInt("/General/MainFrameY", framePlace.y, false);
    frame->Unbind(wxEVT_SIZE, &GUIController::handleResizeEvent, this);
    frame->Unbind(wxEVT_MOVE, &GUIController::handleMoveEvent, this);
    frame->Unbind(wxEVT_CLOSE_WINDOW, &GUIController::handleMainFrameClosing, this);
    frame->Destroy();
    logViewer->shutdown();
}
