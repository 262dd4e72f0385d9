/*
 * Builds the environment map a service-mode driver test program starts with, taking each path from
 * the test's directory, the fake tools or the simulated driver.
 */
#include "driver/DriverProgramEnvironment.h"

std::map<std::string, std::string> driverProgramEnvironment(const testsupport::TempDir& dir, const SimProcess& sim,
                                                            const FakeTools& tools) {
    // The display variables are set to empty strings rather than left out of the map.
    return {{"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"QV_IPC_PATH", dir.file("qvc")},
            {"HOME", dir.path()},
            {"TMPDIR", dir.path()},
            {"PATH", tools.pathValue()},
            {"QV_FAKE_TOOL_LOG", tools.logPath()},
            {"QV_FAKE_STATE", tools.stateDir()},
            {"QV_DRIVER_SOCKET", sim.socketPath()}};
}
