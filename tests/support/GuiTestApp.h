// The window-system application of the GUI test program: one per process, on a private Xvfb display that
// ends with the program. Main (test) thread only.
#pragma once

namespace guitest {

// Starts the display and the application once; false when no display could be started.
bool ensureGuiApp();

}  // namespace guitest
