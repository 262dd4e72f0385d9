// MappedWindowMove: moves a mapped top-level window with the toolkit's own call on this platform (GTK), so
// that a window manager that placed the window itself at its first map puts it where the program asked
// (see dialogs/WindowPlacement), and tells where the window's frame is, the same corner. Main thread only.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace MappedWindowMove {

// Moves the frame of `window` to `topLeft` (screen coordinates), keeping its size. Nothing happens for a
// window without a native window.
void move(wxTopLevelWindow& window, const wxPoint& topLeft);

// The top left of `window`'s frame on the screen as the window manager draws it (the window's own top
// left without a manager): the corner move() puts at a point. False while the window is not mapped.
bool frameTopLeft(const wxTopLevelWindow& window, wxPoint* topLeft);

// True when a window manager runs on the display (it frames and places the windows it maps).
bool windowManagerRuns();

}  // namespace MappedWindowMove
