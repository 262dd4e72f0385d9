#include "support/ScreenWatch.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace testsupport {

namespace {
// X errors (a window that went between its id and the read) are answers here, not faults: Xlib's own
// handler would end the test process. Installed around each request and put back after it.
int ignoreError(Display*, XErrorEvent*) { return 0; }

class QuietErrors {
public:
    explicit QuietErrors(Display* display) : display_(display), previous_(XSetErrorHandler(ignoreError)) {}
    ~QuietErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

private:
    Display* display_;
    XErrorHandler previous_;
};
}  // namespace

ScreenWatch::ScreenWatch(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    int errorBase = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &errorBase)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    // Damage to the root window reports drawing in every window on the screen.
    damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
    XSync(display_, False);
}

ScreenWatch::~ScreenWatch() {
    if (!display_) return;
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

bool ScreenWatch::drawingPending() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damageEvent_ + XDamageNotify) drawn_ = true;
    }
    return drawn_;
}

void ScreenWatch::forgetDrawing() {
    if (!display_) return;
    // Empties the damage region, so the next drawing reports again; reports already queued are dropped.
    XDamageSubtract(display_, damage_, None, None);
    XSync(display_, False);
    drawn_ = false;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
    }
}

bool ScreenWatch::waitForDrawing(std::chrono::milliseconds timeout) {
    if (!display_) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!drawingPending()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&connection, 1, static_cast<int>(left.count())) < 0) return drawingPending();
    }
    return true;
}

std::string ScreenWatch::pixels(unsigned long window) {
    if (!display_) return {};
    const Window target = window ? window : DefaultRootWindow(display_);
    QuietErrors quiet(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, target, &attributes) || attributes.map_state != IsViewable) return {};
    XImage* image = XGetImage(display_, target, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return bytes;
}

}  // namespace testsupport
