// DisplayErrorGuard: keeps the desktop program running through X errors. The toolkit ends the program on an
// X error that none of its own error traps expected; such errors come when another client destroys a window
// of ours under us (a tray that ends takes the tray icon's window with it, and the toolkit's clean-up of that
// window then fails), and a client that has devices in use must not end for a desktop's panel. The guard
// holds one standing error trap of the toolkit's own for as long as it lives, beneath the toolkit's short
// traps, which keep working as before (each still sees the errors of its own requests); what reaches the
// standing trap is what would have ended the program, and report() logs it.
//
// One guard at a time, made and destroyed on the main thread after the toolkit has opened its display, and
// never inside one of the toolkit's own traps (from an event handler or the event loop, as the main window
// does). Without an X display it does nothing.
#pragma once

#include <wx/string.h>

class DisplayErrorGuard {
public:
    DisplayErrorGuard();
    ~DisplayErrorGuard();
    DisplayErrorGuard(const DisplayErrorGuard&) = delete;
    DisplayErrorGuard& operator=(const DisplayErrorGuard&) = delete;

    // Waits for the display's answers to every request made so far and logs one line when an X error was
    // absorbed since the last report (`when` says at what moment: "after the tray went away"); the guard
    // stands on. True when there was such an error.
    bool report(const wxString& when);

private:
    void* display_ = nullptr;  // the toolkit's display (GdkDisplay), or null without X
};
