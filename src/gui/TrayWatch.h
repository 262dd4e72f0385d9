// TrayWatch: follows the desktop's system tray for the main window. A tray (a panel's notification area) holds
// the X screen's tray selection and announces itself to every client when it takes it; when it ends (a panel
// that crashes, restarts or updates) its window goes. The watch says when the tray the icon was shown in goes
// and when a tray comes: the tray icon docks in a new tray by itself, a lost icon leaves the window as the
// only way back into the program.
//
// Made and destroyed on the main thread after the toolkit has opened its display; one at a time (it filters
// the toolkit's X events). `changed` is called on the main thread, from the event loop, never from inside
// the filter. Without an X display it watches nothing.
#pragma once

#include <functional>

#include <wx/event.h>

class TrayWatch : public wxEvtHandler {
public:
    // `changed(true)` when a tray came, `changed(false)` when the tray went.
    explicit TrayWatch(std::function<void(bool present)> changed);
    ~TrayWatch() override;

    // True when a tray holds the screen's tray selection now.
    bool trayPresent() const { return owner_ != 0; }

private:
    friend struct TrayEventFilter;  // the toolkit's X event filter (TrayWatch.cpp)
    // One X event, before the toolkit handles it (inside the toolkit's event dispatch).
    void see(const void* xEvent);
    void ownerIs(unsigned long owner);
    // Watches `owner` for its end; false when it has ended already.
    bool watch(unsigned long owner);

    std::function<void(bool)> changed_;
    void* display_ = nullptr;        // the toolkit's display (GdkDisplay), or null without X
    unsigned long selection_ = 0;    // the atom "_NET_SYSTEM_TRAY_S<screen>"
    unsigned long managerAtom_ = 0;  // the atom "MANAGER" of the announcement
    unsigned long owner_ = 0;        // the tray's window, 0 without a tray
};
