#include "gui/TrayWatch.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <string>

struct TrayEventFilter {
    static GdkFilterReturn filter(GdkXEvent* xEvent, GdkEvent*, gpointer watch) {
        static_cast<TrayWatch*>(watch)->see(xEvent);
        return GDK_FILTER_CONTINUE;
    }
};

TrayWatch::TrayWatch(std::function<void(bool present)> changed) : changed_(std::move(changed)) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    display_ = display;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_get_default_screen());
    selection_ = XInternAtom(x, name.c_str(), False);
    managerAtom_ = XInternAtom(x, "MANAGER", False);
    // A tray announces itself on the root window to those who listen for its structure.
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
    gdk_window_add_filter(nullptr, &TrayEventFilter::filter, this);
    // The tray of now, watched before it is asked for again: one that ends in between is seen ending.
    for (int tries = 0; tries < 3; ++tries) {
        const Window owner = XGetSelectionOwner(x, Atom(selection_));
        if (owner == None || watch(owner)) {
            if (XGetSelectionOwner(x, Atom(selection_)) != owner) continue;
            owner_ = owner;
            break;
        }
    }
}

TrayWatch::~TrayWatch() {
    if (display_) gdk_window_remove_filter(nullptr, &TrayEventFilter::filter, this);
}

bool TrayWatch::watch(unsigned long owner) {
    auto* display = static_cast<GdkDisplay*>(display_);
    Display* x = gdk_x11_display_get_xdisplay(display);
    // The toolkit may listen on the tray's window too (its tray icon does): the mask is added to, not replaced.
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(x, Window(owner), &attributes) != 0;
    if (exists) XSelectInput(x, Window(owner), attributes.your_event_mask | StructureNotifyMask);
    const bool watched = gdk_x11_display_error_trap_pop(display) == 0 && exists;
    return watched;
}

// Inside the toolkit's dispatch: what the event means is handled from the event loop.
void TrayWatch::see(const void* xEvent) {
    const XEvent* event = static_cast<const XEvent*>(xEvent);
    if (event->type == ClientMessage && event->xclient.message_type == Atom(managerAtom_) &&
        Atom(event->xclient.data.l[1]) == Atom(selection_)) {
        const unsigned long owner = static_cast<unsigned long>(event->xclient.data.l[2]);
        CallAfter([this, owner] { ownerIs(owner); });
    } else if (event->type == DestroyNotify && owner_ != 0 && event->xdestroywindow.window == Window(owner_)) {
        CallAfter([this] { ownerIs(0); });
    }
}

void TrayWatch::ownerIs(unsigned long owner) {
    if (owner == owner_) return;
    // A tray that ended before this turn is not watched: the tray of now is asked for.
    if (owner != 0 && !watch(owner)) owner = 0;
    const bool wasPresent = owner_ != 0;
    owner_ = owner;
    if (changed_ && wasPresent != (owner_ != 0)) changed_(owner_ != 0);
    // One tray replacing another at once: the icon docks in the new one by itself.
}
