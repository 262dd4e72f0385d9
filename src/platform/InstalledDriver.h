// InstalledDriver: finds the virtual USB host controller's driver that this system has loaded.
//
// On macOS the driver is a kernel extension: kextstat lists it with its version, and the system's installer
// puts a carried package in place. Elsewhere no kernel driver exists; the stand-in driver process plays it,
// reached at its local socket, and a socket there is the installed driver (nothing can be installed here).
// The kind is chosen when the program is built (`systemKind`); both checks are built everywhere so the
// kernel-extension path stays testable with fake tools.
//
// Stateless; any thread; the checks do blocking I/O (a tool run, a stat).
#pragma once

#include <string>

#include "platform/ToolRunner.h"

class InstalledDriver {
public:
    enum class Kind { KernelExtension, StandIn };

#ifdef __APPLE__
    static constexpr Kind systemKind = Kind::KernelExtension;
#else
    static constexpr Kind systemKind = Kind::StandIn;
#endif

    // "kextstat -l -b <bundleId>" with its output captured (at most a minute).
    static ToolResult listKernelExtension(const std::string& bundleId);
    // The stand-in driver's socket for the driver class: the environment variable QV_DRIVER_SOCKET when set,
    // else "/tmp/<className>.sock".
    static std::string standInSocketPath(const std::string& className);
    // True when a socket node is at `path` (the stand-in driver made it; whether it still listens shows at
    // the binding).
    static bool standInPresent(const std::string& path);
};
