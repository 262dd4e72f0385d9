// AvahiSandbox: a real avahi-daemon of the test's own. It runs inside a private network namespace that
// holds nothing but its own loopback, so that no mDNS packet reaches a real network, and inside a private
// mount namespace whose /run is empty, so that its pid file and socket are its own: it starts whether or
// not an avahi-daemon runs on the machine, and never meets the machine's (nor another test run's).
// Processes of the machine's own namespaces still reach it through its private D-Bus (service discovery) and,
// from a thread that entered runFolders(), through its socket (resolving ".local" names); it advertises
// 127.0.0.1.
//
// start() makes the namespace, starts a private D-Bus daemon that stands in for the system bus (avahi and
// this process reach it through DBUS_SYSTEM_BUS_ADDRESS; the machine's own bus is never touched), writes a
// loopback-only configuration and starts the daemon; it returns an empty text on success, else why it could
// not (the test then skips). The destructor stops what start() started (by pid) and deletes the namespace.
// Every name and path is the sandbox's own (the namespace's name carries this process's id), so sandboxes
// of parallel test runs run side by side.
#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/NamespacedNetwork.h"
#include "support/PrivateBus.h"
#include "support/PrivateMounts.h"

class AvahiSandbox {
public:
    AvahiSandbox() = default;
    ~AvahiSandbox();

    std::string start();
    // Where the daemon's socket folder is (/run/avahi-daemon, through which the C library's name service
    // module resolves ".local" names), for testsupport::enterPrivateRunFolder on the thread that resolves.
    testsupport::RunFolders runFolders() const { return {{"avahi-daemon", dir.file("avahi-run")}}; }

private:
    std::string startBus();
    // What the daemon printed so far (its standard output and error).
    std::string avahiLog() const;
    bool waitForLog(const std::string& text, int timeoutMs) const;

    testsupport::TempDir dir;                     // the daemon's configuration and socket folder
    std::unique_ptr<NamespacedNetwork> network;   // made by start()
    testsupport::PrivateBus bus;  // avahi's system bus; declared before avahi, so it outlives the daemon
    testsupport::ChildProcess avahi;
};
