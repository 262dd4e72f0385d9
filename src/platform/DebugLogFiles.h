// DebugLogFiles: where the kernel driver's USB debug lines are found (the system log) and where the client
// puts the lines of one debug period for the user (the capture file). The standard places are
// "/var/log/system.log" and "/tmp/quorvane_driver.log"; the environment variables QV_SYSTEM_LOG and
// QV_DRIVER_CAPTURE name others (tests and systems whose log lives elsewhere).
// A value record; no I/O besides reading the environment in standard().
#pragma once

#include <string>

struct DebugLogFiles {
    std::string systemLog;
    std::string capture;

    static DebugLogFiles standard();
};
