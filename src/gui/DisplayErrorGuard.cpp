#include "gui/DisplayErrorGuard.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <wx/log.h>

namespace {
GdkDisplay* x11Display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}
}  // namespace

DisplayErrorGuard::DisplayErrorGuard() {
    GdkDisplay* display = x11Display();
    if (!display) return;
    display_ = display;
    gdk_x11_display_error_trap_push(display);
}

DisplayErrorGuard::~DisplayErrorGuard() {
    if (!display_) return;
    report("while the program ran");
    gdk_x11_display_error_trap_pop_ignored(static_cast<GdkDisplay*>(display_));
}

bool DisplayErrorGuard::report(const wxString& when) {
    if (!display_) return false;
    auto* display = static_cast<GdkDisplay*>(display_);
    // Outside the toolkit's own traps the standing one is the innermost still pushed: its pop waits for the
    // display's answers and gives the last error it absorbed. It stands again at once.
    const int code = gdk_x11_display_error_trap_pop(display);
    gdk_x11_display_error_trap_push(display);
    if (code == 0) return false;
    char text[128] = "";
    XGetErrorText(gdk_x11_display_get_xdisplay(display), code, text, sizeof text - 1);
    wxLogMessage("The display refused requests of this program %s (the last error: %s, code %d); the program "
                 "goes on",
                 when, text, code);
    return true;
}
