/*
 * Drives the tray icon. The constructor loads four frames and binds menu, double-click and timer
 * handlers to this object. On each tick, IconAnimation picks the frame to show and whether to
 * stop. Menu choices and double-clicks become bus posts.
 */
#include "gui/QvuiTaskbarIcon.h"

#include <wx/menu.h>

#include "foundation/ProductInfo.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "gui/ResourceIcons.h"

QvuiTaskbarIcon::QvuiTaskbarIcon(wxIcon& icon) : wxTaskBarIcon(wxTBI_CUSTOM_STATUSITEM) {
    SetIcon(icon, ProductInfo::clientName);
    // Frame 0 is the caller's icon, shown again whenever a step selects frame 0.
    frames_[0] = icon;
    frames_[1] = loadIcon("usb_vert1.png");
    frames_[2] = loadIcon("usb_vert2.png");
    frames_[3] = loadIcon("usb_vert3.png");
    Bind(wxEVT_MENU, &QvuiTaskbarIcon::handleShowDialog, this, ID_SHOW);
    Bind(wxEVT_MENU, &QvuiTaskbarIcon::handleExit, this, ID_EXIT);
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &QvuiTaskbarIcon::handleSysIconClick, this);
    // Makes the timer send its wxEVT_TIMER to this object, where the Bind below receives it.
    animationTimer_.SetOwner(this);
    Bind(wxEVT_TIMER, &QvuiTaskbarIcon::onTimer, this);
}

QvuiTaskbarIcon::~QvuiTaskbarIcon() {
    animationTimer_.Stop();
    RemoveIcon();
}

wxMenu* QvuiTaskbarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(ID_SHOW, Translations::getString("SHOW_MENU_ITEM"), "Show the Main Screen");
    menu->AppendSeparator();
    menu->Append(ID_EXIT, Translations::getString("EXIT_MENU_ITEM"), "Exit this application");
    return menu;
}

void QvuiTaskbarIcon::animate() {
    animationTimer_.Stop();
    animationTimer_.SetOwner(this);
    animationTimer_.Start(125, wxTIMER_CONTINUOUS);
}

void QvuiTaskbarIcon::onTimer(wxTimerEvent&) {
    const IconAnimation::Step step = animation_.next();
    SetIcon(frames_[step.frame], ProductInfo::clientName);
    // The step's frame is set before the timer stops, so the last step's frame stays on screen.
    if (step.stop) animationTimer_.Stop();
}

void QvuiTaskbarIcon::handleShowDialog(wxCommandEvent&) { Bus::postSignal<EVT_DISPLAY_MAINFRAME>(); }

void QvuiTaskbarIcon::handleSysIconClick(wxTaskBarIconEvent&) { Bus::postSignal<EVT_DISPLAY_MAINFRAME>(); }

void QvuiTaskbarIcon::handleExit(wxCommandEvent&) { Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(true)); }
