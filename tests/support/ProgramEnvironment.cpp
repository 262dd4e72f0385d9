/*
 * Builds the environment map a test starts the program with: the constructor sets the base
 * entries, and each with* method layers more on top through with() and returns *this for chaining.
 */
#include "support/ProgramEnvironment.h"

#include "support/FakeTools.h"
#include "support/SimProcess.h"

namespace testsupport {

ProgramEnvironment::ProgramEnvironment(const TempDir& dir, const std::string& display) : dir_(dir.path()) {
    values_ = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"QV_IPC_PATH", dir.file("qvc")}, {"HOME", dir.path()}};
    if (!display.empty()) with({{"NO_AT_BRIDGE", "1"}, {"TMPDIR", dir.path()}});
}

ProgramEnvironment& ProgramEnvironment::withTools(const FakeTools& tools) {
    return with({{"TMPDIR", dir_},
                 {"PATH", tools.pathValue()},
                 {"QV_FAKE_TOOL_LOG", tools.logPath()},
                 {"QV_FAKE_STATE", tools.stateDir()}});
}

ProgramEnvironment& ProgramEnvironment::withDriver(const SimProcess& sim) {
    return with({{"QV_DRIVER_SOCKET", sim.socketPath()}});
}

ProgramEnvironment& ProgramEnvironment::with(const std::map<std::string, std::string>& entries) {
    // Later entries win, because map operator[] replaces a name already present; e.g. withTools
    // after a display-given constructor sets TMPDIR again to the same dir_.
    for (const auto& [name, value] : entries) values_[name] = value;
    return *this;
}

}  // namespace testsupport
