// QvuiTaskbarIcon: the client's icon in the system tray / menu bar. Its menu shows the main window
// (EVT_DISPLAY_MAINFRAME 37) or asks to exit (EVT_APP_EXIT_REQUEST 29, asking first when devices are in
// use); a double click shows the main window; animate() plays the short "went to the tray" animation.
// Owned by the main window's controller. Main thread only.
#pragma once

#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include "gui/IconAnimation.h"

class QvuiTaskbarIcon : public wxTaskBarIcon {
public:
    enum { ID_SHOW = 1, ID_EXIT = 3 };

    explicit QvuiTaskbarIcon(wxIcon& icon);
    ~QvuiTaskbarIcon() override;

    // Starts (or restarts) the animation at 125 ms per step.
    void animate();
    bool animating() const { return animationTimer_.IsRunning(); }

    wxMenu* CreatePopupMenu() override;

    // One animation step (the timer's handler; public for tests).
    void onTimer(wxTimerEvent& event);

private:
    void handleShowDialog(wxCommandEvent& event);
    void handleExit(wxCommandEvent& event);
    void handleSysIconClick(wxTaskBarIconEvent& event);

    wxIcon frames_[4];
    wxTimer animationTimer_;
    IconAnimation animation_;
};
