// Test support: a console application object that carries the bus, and a way to run its event loop
// until a condition holds. Use from tests on the main (test) thread only.
#pragma once

#include <chrono>
#include <functional>

#include <wx/app.h>

namespace testsupport {

// Creates the wxAppConsole (once per test program) so that the bus has an application object.
void ensureApp();

// Dispatches pending bus events until `done` returns true or `timeout` passes. Returns done().
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Dispatches every event that is pending now (and those they queue), then returns.
void pumpPending();

// Runs everything queued on the main thread so far: a marker queued behind it is pumped until it ran, then the
// events that were posted meanwhile are dispatched. With the posting threads joined first, what is not there
// after this never comes. False when the marker did not run within 5 s.
bool pumpPastQueued();

}  // namespace testsupport
