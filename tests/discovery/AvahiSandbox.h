// AvahiSandbox: a real avahi-daemon inside a private network namespace that holds nothing but its own
// loopback, so that no mDNS packet reaches a real network. Processes of the machine's own namespace still
// reach the daemon through its D-Bus and avahi sockets, and it advertises 127.0.0.1.
//
// start() makes the namespace, starts a private D-Bus daemon that stands in for the system bus (avahi and
// this process reach it through DBUS_SYSTEM_BUS_ADDRESS; the machine's own bus is never touched), writes a
// loopback-only configuration and starts the daemon; it returns an empty text on success, else why it could not (the
// test then skips). The destructor stops what start() started (by pid) and deletes the namespace.
// Only one avahi-daemon can run per machine: start() first takes a machine-wide file lock (waiting up to
// 90 s), held until the sandbox is destroyed, so sandboxes of parallel test runs take turns.
#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"

class AvahiSandbox {
public:
    AvahiSandbox();
    ~AvahiSandbox();

    std::string start();

private:
    std::string startBus();
    // What the daemon printed so far (its standard output and error).
    std::string avahiLog() const;
    bool waitForLog(const std::string& text, int timeoutMs) const;
    bool takeMachineLock(int timeoutMs);

    std::string dir;          // temporary directory with the configuration and logs
    std::string netns;        // name of the namespace, empty until made
    int lockFd = -1;          // the machine-wide lock file, held open while locked
    testsupport::PrivateBus bus;  // avahi's system bus; declared before avahi, so it outlives the daemon
    testsupport::ChildProcess avahi;
};
