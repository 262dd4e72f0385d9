// PrivateBus: a D-Bus daemon of the test's own (dbus-daemon with a configuration in a private directory,
// listening on a socket there), standing in for the system bus: the client and the test peers find it
// through DBUS_SYSTEM_BUS_ADDRESS = address(). Nothing on it reaches the machine's own buses. A bus of
// another kind (the accessibility bus of AccessibilityBus) is the same daemon with its kind named.
// Ownership: owns the daemon (killed at destruction) and its directory. Threading: the test's thread.
#pragma once

#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

class PrivateBus {
public:
    // `kind`: the bus type of the configuration ("custom", "accessibility").
    explicit PrivateBus(const std::string& kind = "custom") : kind_(kind) {}
    // Starts the daemon and waits for its socket; false when it does not come up.
    bool start();
    std::string address() const { return "unix:path=" + dir_.file("bus"); }

private:
    std::string kind_;
    TempDir dir_;
    ChildProcess daemon_;
};

}  // namespace testsupport
