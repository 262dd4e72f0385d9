// askForAdmin: the road a user takes to have a server send its administration document, by keyboard from
// the main window: the server's node (the root's first child) selected and its menu opened, Properties (the
// menu's last item) picked, and Configure (Alt+O) pressed in "Hub Properties", which then closes and asks
// the server (the test server prints ADMIN_REQUESTED once it has answered). The server must be listed and
// logged in first: Configure shows only for a server that permits remote administration.
// Header only, so that the window tests (with XvfbServer) and the benchmarks (with a desktop of their own)
// take the same road. `Desktop` offers what XvfbServer does: openMenu(window, selectKeys),
// waitWindow(titleRegex, timeout), giveKeyboard(window) and xdotool(args).
// Threading: the caller's thread.
#pragma once

#include <chrono>
#include <string>

namespace testsupport {

// True once Configure was pressed in the server's properties; false when the menu or the dialog did not show.
template <class Desktop>
bool askForAdmin(const Desktop& desktop, const std::string& mainWindow) {
    if (!desktop.openMenu(mainWindow, {"Home", "Down"})) return false;
    desktop.xdotool({"key", "--delay", "300", "Up", "Return"});
    const std::string dialog = desktop.waitWindow("^Hub Properties$", std::chrono::seconds(20));
    if (dialog.empty()) return false;
    desktop.giveKeyboard(dialog);
    desktop.xdotool({"key", "alt+o"});
    return true;
}

}  // namespace testsupport
