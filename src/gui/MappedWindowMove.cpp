/*
 * Moves and locates a wxWidgets top-level window through GTK. Each call first takes the native
 * widget from the wxWidgets handle and gives up when it is missing: move() does nothing, and
 * frameTopLeft() returns false.
 */
#include "gui/MappedWindowMove.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstring>
#include <wx/toplevel.h>

namespace MappedWindowMove {

void move(wxTopLevelWindow& window, const wxPoint& topLeft) {
    GtkWidget* widget = window.GetHandle();
    if (!widget || !GTK_IS_WINDOW(widget)) return;
    // The frame's top left, as the window manager places it (gravity north-west): the size stays.
    gtk_window_move(GTK_WINDOW(widget), topLeft.x, topLeft.y);
}

bool frameTopLeft(const wxTopLevelWindow& window, wxPoint* topLeft) {
    GtkWidget* widget = window.GetHandle();
    // An unmapped widget has no placed frame to read, so this reports false instead of a position.
    if (!widget || !gtk_widget_get_mapped(widget)) return false;
    GdkWindow* native = gtk_widget_get_window(widget);
    if (!native) return false;
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    *topLeft = wxPoint(frame.x, frame.y);
    return true;
}

bool windowManagerRuns() {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && GDK_IS_X11_SCREEN(screen))
        return std::strcmp(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
#endif
    // Backends other than X11, or no default screen, count as having a window manager.
    return true;
}

}  // namespace MappedWindowMove
