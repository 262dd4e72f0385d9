// FakeTools: puts fake system tools (tests/support/fake-tools/faketool under each tool's name) first on
// PATH for the test and records their calls. Restores PATH and the variables at destruction.
// Environment for the tools: QV_FAKE_TOOL_LOG (their record), QV_FAKE_STATE (their state directory).
#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

class FakeTools {
public:
    FakeTools();
    ~FakeTools();

    // The loaded driver version that kextstat reports ("" = none loaded).
    void setLoadedVersion(const std::string& version);
    // The version that installer / open leave loaded ("" = unchanged).
    void setInstallsVersion(const std::string& version);
    // The exit status of one tool.
    void setStatus(const std::string& tool, int status);
    // Makes the tool wait, once it has recorded its call, until release() (a named pipe in the state
    // directory); release() lets one waiting call go on.
    void hold(const std::string& tool);
    void release(const std::string& tool);
    // Removes a tool from the fake directory (it then cannot be started, unless the system has it).
    void remove(const std::string& tool);

    // The recorded calls, one line each: the name and the arguments separated by tabs.
    std::vector<std::string> calls() const;
    // Calls of one tool only.
    std::vector<std::string> callsOf(const std::string& tool) const;
    const std::string& binDir() const { return bin_; }
    const std::string& stateDir() const { return state_; }
    // PATH value with the fake tools first.
    std::string pathValue() const;
    std::string logPath() const { return dir_.file("calls.log"); }

private:
    testsupport::TempDir dir_;
    std::string bin_, state_, oldPath_;
    std::vector<std::string> setVariables_;
};
