// ScreenPlacement: where a window of the program lies on a private display, as the window manager shows it
// (read with xwininfo): its client area on the screen and the top left of the manager's frame around it,
// and the tests on it that the window tests share (at a place, centred on another window).
// Threading: the test's thread.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

struct Placement {
    int frameX = 0, frameY = 0;               // the top left of the manager's frame (of the window itself without one)
    int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};

std::ostream& operator<<(std::ostream& out, const Placement& p);

// Waits until the window manager has mapped `window` (an X window id) on `display`, then reads where it put
// it; nullopt when it never mapped.
std::optional<Placement> mappedPlacement(const std::string& display, const std::string& window);

// Waits until the mapped `window`'s placement satisfies `wanted` (the manager has placed it and the program
// has moved it); its last placement, or nullopt when it never mapped.
template <class Wanted>
std::optional<Placement> waitPlacement(const std::string& display, const std::string& window, Wanted wanted) {
    std::optional<Placement> placed;
    waitFor([&] { return (placed = mappedPlacement(display, window)) && wanted(*placed); }, std::chrono::seconds(20));
    return placed;
}

inline bool near(int a, int b, int slack) { return a - b <= slack && b - a <= slack; }

// The frame's top left at (x, y), give or take the manager's rounding.
inline bool frameAt(const Placement& p, int x, int y) { return near(p.frameX, x, 3) && near(p.frameY, y, 3); }

// The window's client area centred on `main`'s (the same frame decorations around both).
inline bool centredOn(const Placement& window, const Placement& main) {
    return near(window.x + window.width / 2, main.x + main.width / 2, 4) &&
           near(window.y + window.height / 2, main.y + main.height / 2, 4);
}

}  // namespace testsupport
