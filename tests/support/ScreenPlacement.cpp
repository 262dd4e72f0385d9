/*
 * Reads a window's placement by rerunning xwininfo until it reports the window viewable, then
 * parses the client area's absolute position and size. The frame's top left comes from the
 * client's position relative to its parent. waitFor bounds the polling at 20 s.
 */
#include "support/ScreenPlacement.h"

#include <cstdlib>

using namespace std::chrono_literals;

namespace testsupport {

namespace {
int field(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? -100000 : std::atoi(text.c_str() + at + label.size());
}
}  // namespace

std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << "frame at " << p.frameX << "," << p.frameY << ", client " << p.width << "x" << p.height << " at "
               << p.x << "," << p.y;
}

std::optional<Placement> mappedPlacement(const std::string& display, const std::string& window) {
    std::string info;
    // Each attempt overwrites info, so the parse below sees the output of the attempt that found
    // the window viewable.
    const bool mapped = waitFor(
        [&] {
            ChildProcess tool;
            tool.run("/usr/bin/xwininfo", {"-id", window, "-stats", "-children"}, {{"DISPLAY", display}}, 10s);
            info = tool.stdoutText();
            return info.find("Map State: IsViewable") != std::string::npos;
        },
        20s);
    if (!mapped) return std::nullopt;
    Placement p;
    p.x = field(info, "Absolute upper-left X:");
    p.y = field(info, "Absolute upper-left Y:");
    p.width = field(info, "Width:");
    p.height = field(info, "Height:");
    // Reparented by the manager: the client's place inside the manager's frame.
    const size_t parent = info.find("Parent window id:");
    // With no parent line, or a parent that is not the root, the window counts as framed.
    const bool framed = parent == std::string::npos ||
                        info.compare(info.find("(", parent), 17, "(the root window)") != 0;
    // Frame corner = absolute position minus position within the parent: a client at 110, 130
    // sitting at 10, 30 in its frame gives a frame at 100, 100.
    p.frameX = framed ? p.x - field(info, "Relative upper-left X:") : p.x;
    p.frameY = framed ? p.y - field(info, "Relative upper-left Y:") : p.y;
    return p;
}

}  // namespace testsupport
