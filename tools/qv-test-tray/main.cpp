// qv-test-tray: a system tray area for tests, on the X display given with --display (else DISPLAY). It takes
// the screen's tray selection ("_NET_SYSTEM_TRAY_S<screen>") as a tray of a desktop panel does, tells the
// clients so (the MANAGER message on the root window), and docks each icon that asks to be docked
// (SYSTEM_TRAY_REQUEST_DOCK): the icon's window is put into a small strip at the screen's top right and
// told it is embedded (XEMBED_EMBEDDED_NOTIFY), so that a screenshot shows it. It speaks only the X messages
// a tray and its icons exchange, and shares no code with the client. When it ends, the icons' windows go
// with its strip, as with a tray that crashes; with --save-icons they go back to the root window instead
// (the tray's save-set), as a panel whose embedding keeps them does.
//
// The options (kOptions) and its output lines (kNotes) are printed by --help.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/ToolOptions.h"

namespace {

const long kSystemTrayRequestDock = 0;
const long kXembedEmbeddedNotify = 0;
const int kIconSize = 24;
const int kStripWidth = 8 * kIconSize;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

class Tray {
public:
    Tray(Display* display, bool saveIcons)
        : display_(display), screen_(DefaultScreen(display)), saveIcons_(saveIcons) {
        root_ = RootWindow(display_, screen_);
        const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
        selection_ = XInternAtom(display_, selection.c_str(), False);
        opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        xembed_ = XInternAtom(display_, "_XEMBED", False);
        manager_ = XInternAtom(display_, "MANAGER", False);
    }

    // Takes the selection with a time of the server's (a property change on the strip gives one) and
    // announces it. False when another client keeps it.
    bool own() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x303030;
        attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
        strip_ = XCreateWindow(display_, root_, DisplayWidth(display_, screen_) - kStripWidth, 0, kStripWidth,
                               kIconSize, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        const long horizontal = 0;
        const Atom orientation = XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False);
        XChangeProperty(display_, strip_, orientation, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&horizontal), 1);
        const Time now = serverTime();
        XSetSelectionOwner(display_, selection_, strip_, now);
        if (XGetSelectionOwner(display_, selection_) != strip_) return false;
        XMapRaised(display_, strip_);
        XClientMessageEvent announce{};
        announce.type = ClientMessage;
        announce.window = root_;
        announce.message_type = manager_;
        announce.format = 32;
        announce.data.l[0] = long(now);
        announce.data.l[1] = long(selection_);
        announce.data.l[2] = long(strip_);
        XSendEvent(display_, root_, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&announce));
        XFlush(display_);
        return true;
    }

    // Serves until standard input ends or says "quit", or the display goes.
    void run() {
        std::string input;
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) return;
            if (fds[1].revents & (POLLHUP | POLLERR)) return;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buffer[256];
                const ssize_t n = ::read(0, buffer, sizeof buffer);
                if (n <= 0) return;
                input.append(buffer, size_t(n));
                if (input.find("quit") != std::string::npos) return;
                if (input.size() > 4096) input.clear();
            }
        }
    }

private:
    Time serverTime() {
        XEvent event;
        XChangeProperty(display_, strip_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XWindowEvent(display_, strip_, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionClear && event.xselectionclear.selection == selection_) {
            say("LOST");
            return;
        }
        if (event.type == DestroyNotify && event.xdestroywindow.window != strip_) {
            say("GONE " + hex(event.xdestroywindow.window));
            return;
        }
        if (event.type != ClientMessage || event.xclient.message_type != opcode_) return;
        if (event.xclient.data.l[1] != kSystemTrayRequestDock) return;
        dock(Window(event.xclient.data.l[2]));
    }

    void dock(Window icon) {
        if (icons_.size() >= size_t(kStripWidth / kIconSize)) return;
        const int x = int(icons_.size()) * kIconSize;
        icons_.push_back(icon);
        XSelectInput(display_, icon, StructureNotifyMask);
        if (saveIcons_) XAddToSaveSet(display_, icon);
        XReparentWindow(display_, icon, strip_, x, 0);
        XResizeWindow(display_, icon, kIconSize, kIconSize);
        XClientMessageEvent embedded{};
        embedded.type = ClientMessage;
        embedded.window = icon;
        embedded.message_type = xembed_;
        embedded.format = 32;
        embedded.data.l[0] = CurrentTime;
        embedded.data.l[1] = kXembedEmbeddedNotify;
        embedded.data.l[3] = long(strip_);
        embedded.data.l[4] = 0;  // the protocol's version
        XSendEvent(display_, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&embedded));
        XMapRaised(display_, icon);
        XSync(display_, False);
        say("DOCKED " + hex(icon));
    }

    Display* display_;
    int screen_;
    bool saveIcons_;
    Window root_ = 0;
    Window strip_ = 0;
    Atom selection_ = 0, opcode_ = 0, xembed_ = 0, manager_ = 0;
    std::vector<Window> icons_;
};

struct Options {
    std::string display;
    bool saveIcons = false;
};

const std::vector<tooloptions::Option<Options>> kOptions = {
    {"--display", "NAME", "the X display to serve (else DISPLAY), e.g. \":99\"",
     [](Options& o, const std::string& v) { return o.display = v, !v.empty(); }},
    {"--save-icons", nullptr, "the icons' windows outlive the tray (its save-set): they go back to the root window "
     "when it ends",
     [](Options& o, const std::string&) { return o.saveIcons = true; }},
};

const tooloptions::Usage kUsage = {
    "qv-test-tray", "[OPTION]...",
    "A system tray area for tests: owns the display's tray selection and docks the icons that ask for it in a\n"
    "strip at the screen's top right.",
    "Lines on standard output:\n"
    "  READY                the tray selection is ours and announced\n"
    "  DOCKED <window>      an icon asked to be docked and was put into the strip\n"
    "  GONE <window>        a docked icon's window went\n"
    "  LOST                 another client took the selection\n"
    "Standard input: \"quit\" (or its end) ends the tray. Exit status 1 when the display cannot be opened or\n"
    "another tray holds the selection.\n"};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const char* fromEnvironment = std::getenv("DISPLAY")) options.display = fromEnvironment;
    switch (tooloptions::parse(argc, argv, kOptions, kUsage, &options)) {
        case tooloptions::Outcome::HelpShown: return 0;
        case tooloptions::Outcome::Refused: return 2;
        case tooloptions::Outcome::Parsed: break;
    }
    Display* display = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (!display) {
        std::fprintf(stderr, "qv-test-tray: cannot open display %s\n", options.display.c_str());
        return 1;
    }
    Tray tray(display, options.saveIcons);
    if (!tray.own()) {
        std::fprintf(stderr, "qv-test-tray: another client holds the tray selection\n");
        XCloseDisplay(display);
        return 1;
    }
    say("READY");
    tray.run();
    XCloseDisplay(display);
    return 0;
}
