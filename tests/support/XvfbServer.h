// XvfbServer: a private virtual X display for window tests, started on a free display number and stopped
// by the destructor. display() is the DISPLAY value (":N"); empty when Xvfb could not start, or when the
// window manager asked for could not start. With WindowManager::openbox the display runs a private openbox
// (its own HOME), ready when the constructor returns, so windows get frames and are placed as on a desktop.
// Beside the display it drives xdotool, finds windows by title and waits for the screen instead of for a
// time: for a new window (a menu, a prompt), for a change after a key or click (a row that turns), and for
// a screen that has stopped changing (a window drawn before its screenshot).
// Threading: the test's thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScreenWatch.h"

namespace testsupport {

enum class WindowManager { none, openbox };

class XvfbServer {
public:
    explicit XvfbServer(WindowManager windowManager = WindowManager::none);
    ~XvfbServer();
    const std::string& display() const { return display_; }
    // Writes a PNG screenshot of the whole screen; returns false on failure.
    bool screenshot(const std::string& pngPath) const;

    // The whole screen's pixels now (read over a connection of the test's own); empty on failure. Only
    // compared, never decoded.
    std::string capture() const;
    // Waits until the screen differs from `before` (a capture()); false when it stayed the same.
    bool waitForChange(const std::string& before, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits, at most `timeout`, until nothing has been drawn for a short quiet span: what was asked to draw
    // has drawn.
    // No verdict: a window with a ticking clock or a moving graph is never still. Before screenshots.
    void settle(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // waitForChange(before), then settle(): the answer to a key or click has been drawn. False when the
    // screen did not change.
    bool waitForChangeDrawn(const std::string& before, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Runs xdotool against this display; its standard output.
    std::string xdotool(const std::vector<std::string>& args) const;
    // The visible windows whose title matches `titleRegex` now, in the order xdotool lists them.
    std::vector<std::string> windows(const std::string& titleRegex) const;
    // The first of them, waiting up to `timeout` for one to show; empty when none did.
    std::string waitWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) const;
    // Waits for a visible window whose title matches `titleRegex` and that is not among `before` (a
    // windows("") list taken before the key or click that opens it: a menu, a prompt, a message box); its
    // id, empty when none showed.
    std::string waitForNewWindow(const std::vector<std::string>& before, const std::string& titleRegex = "",
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Gives `window` the keyboard: activated through the window manager when one runs, else focused.
    void giveKeyboard(const std::string& window) const;
    // Gives `window` the keyboard (giveKeyboard), presses
    // `selectKeys` (a tree node, say), then Shift+F10, and waits until the context menu's own window shows
    // and is drawn. False when no new window showed.
    bool openMenu(const std::string& window, const std::vector<std::string>& selectKeys) const;

private:
    bool startWindowManager();
    bool hasWindowManager() const { return windowManager_.pid() > 0; }
    // The connection that reads the screen and hears of drawing, made at its first use.
    ScreenWatch& watch() const;

    ChildProcess server_;
    TempDir windowManagerHome_;
    ChildProcess windowManager_;
    std::string display_;
    mutable std::unique_ptr<ScreenWatch> watch_;
};

// <build>/screenshots/<name>.png (the folder made when missing): where the screenshots to look at go.
std::string screenshotPath(const std::string& name);

}  // namespace testsupport
