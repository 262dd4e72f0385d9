// ScreenWatch: a test's own connection to an X display that reads pixels and hears about drawing. It
// reads a window's pixels (the whole screen by default) in one request, and waits for the server's
// damage reports on the screen instead of reading it again and again: a wait for a change or for a still
// screen costs a read only when something was drawn.
// Ownership: owns its display connection, closed by the destructor (before the display goes).
// Threading: one thread, the test's.
#pragma once

#include <chrono>
#include <string>

typedef struct _XDisplay Display;

namespace testsupport {

class ScreenWatch {
public:
    // Connects to `display` (":N"); open() is false when it could not, or the server has no damage reports.
    explicit ScreenWatch(const std::string& display);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;
    bool open() const { return display_ != nullptr; }

    // Forgets the drawing reported so far: a later waitForDrawing() answers only for what is drawn from now.
    void forgetDrawing();
    // Waits up to `timeout` for drawing anywhere on the screen since the last forgetDrawing(); true when some
    // was drawn. Does not forget it.
    bool waitForDrawing(std::chrono::milliseconds timeout);
    // The pixels of `window` (an X window id; 0 for the whole screen) now; empty when it cannot be read
    // (not mapped, gone). Only compared, never decoded.
    std::string pixels(unsigned long window = 0);

private:
    bool drawingPending();

    Display* display_ = nullptr;
    unsigned long damage_ = 0;
    int damageEvent_ = 0;
    bool drawn_ = false;
};

}  // namespace testsupport
