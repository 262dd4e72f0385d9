// ProgramEnvironment: the environment a test starts the program with, so that every run of it keeps to the
// test's own directory and meets nothing of the machine or of another test: the command interface's paths
// (QV_IPC_PATH=<dir>/qvc), HOME=<dir>, no display unless one is given (a private Xvfb's), and optionally the
// fake system tools first on PATH and the stand-in driver's socket.
// Threading: a value; build it on the test's thread.
#pragma once

#include <map>
#include <string>

#include "support/ChildProcess.h"

class FakeTools;
class SimProcess;

namespace testsupport {

class ProgramEnvironment {
public:
    // The base: QV_IPC_PATH and HOME in `dir`, DISPLAY=`display` (none when empty) and no Wayland display.
    // With a display, also NO_AT_BRIDGE=1 (no accessibility bus) and TMPDIR=<dir>.
    explicit ProgramEnvironment(const TempDir& dir, const std::string& display = "");

    // The fake system tools first on PATH, their log and state, and TMPDIR=<dir>.
    ProgramEnvironment& withTools(const FakeTools& tools);
    // The stand-in driver's socket (QV_DRIVER_SOCKET).
    ProgramEnvironment& withDriver(const SimProcess& sim);
    // Adds or replaces entries.
    ProgramEnvironment& with(const std::map<std::string, std::string>& entries);

    const std::map<std::string, std::string>& values() const { return values_; }

private:
    std::string dir_;
    std::map<std::string, std::string> values_;
};

}  // namespace testsupport
