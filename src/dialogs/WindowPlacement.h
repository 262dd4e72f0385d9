// WindowPlacement: puts a top-level window (the main window, a dialog) where it should open: centred on its
// parent, centred on the screen, or at a given point. The place is given to the toolkit before the window is
// shown, which is all a display without a window manager needs. A window manager may still put a new window
// where it likes when it maps it, ignoring the place asked for; so once the window is mapped and has its
// size again, its place is given once more through the toolkit's own call, which the desktop program
// installs with installMappedMove. Without one installed (tests of a dialog on its own) only the first step
// runs. A window whose own size handler stops its size events (no Skip) never gets the second step.
// Main thread only. The window is not owned; the bindings these functions add live as long as the window.
#pragma once

#include <functional>

#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace WindowPlacement {

// Moves a mapped top-level window's frame to `topLeft` (screen coordinates) without changing its size.
using MappedMove = void (*)(wxTopLevelWindow& window, const wxPoint& topLeft);

// Installs the move used once a window is mapped; null removes it.
void installMappedMove(MappedMove move);

// Centres `window` in both directions on its parent, or on the screen when it has no parent or the parent
// lies off every display.
void centre(wxTopLevelWindow& window);

// Centres `window` in both directions on the screen that holds its parent (the first one without).
void centreOnScreen(wxTopLevelWindow& window);

// Puts the top left of `window`'s frame at `topLeft`, keeping its size.
void moveTo(wxTopLevelWindow& window, const wxPoint& topLeft);

// Runs `then` once `window` stands at the place last given to it: at once when nothing waits for its map,
// else on the window's next turn of the event loop after the mapped move (a window manager that is
// placing a window about to be a new window's parent would otherwise place that new window where it puts
// a window of no parent). A placement whose window never maps keeps `then` waiting with it.
void whenPlaced(wxTopLevelWindow& window, std::function<void()> then);

}  // namespace WindowPlacement
