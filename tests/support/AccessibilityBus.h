// AccessibilityBus: a private accessibility bus for window tests: a D-Bus daemon of the accessibility kind
// on a socket in a directory of the test's own, with the accessibility registry (at-spi2-registryd) on it.
// A program started with environment() exports its windows and controls there, and AccessibleWindows reads
// them back: the places and sizes the toolkit gave every control, as assistive technology sees them.
// Nothing reaches the machine's own buses (the session bus is named as a path that does not exist).
// Ownership: owns both daemons (killed at destruction) and their directory. Threading: the test's thread.
#pragma once

#include <map>
#include <string>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"

namespace testsupport {

class AccessibilityBus {
public:
    // Starts the bus and the registry for the X display `display`; false when either cannot start (the
    // accessibility packages are missing).
    bool start(const std::string& display);
    std::string address() const { return bus_.address(); }
    // What a program needs to join the bus: its address, the toolkit's bridge switched on, no session bus.
    std::map<std::string, std::string> environment() const;

private:
    PrivateBus bus_{"accessibility"};  // declared before the registry, so it outlives it
    ChildProcess registry_;
};

}  // namespace testsupport
