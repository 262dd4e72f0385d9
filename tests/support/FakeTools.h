// FakeTools: puts fake system tools (tests/support/fake-tools/faketool under each tool's name) first on
// PATH for the test and records their calls. The tools a root process runs from fixed system paths (cp,
// launchctl, osascript: bin/, bin/ and usr/bin/ under the root prefix QV_SERVICE_ROOT) are placed under a
// private root instead, which QV_SERVICE_ROOT names for the test; placeUnder() moves them under another.
// Restores PATH and the variables at destruction.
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
    // Puts a shell script of the test's own (its text) in the tool's place, where the program runs it.
    void replace(const std::string& tool, const std::string& script);
    // Places the fixed-path tools under `root` (as <root>/bin/cp, ...), for a run whose QV_SERVICE_ROOT is
    // `root`; the folders are made as needed.
    void placeUnder(const std::string& root);
    // The fixed path of a tool under the current root, or "" for a tool found on PATH.
    std::string fixedPath(const std::string& tool) const;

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
    std::string bin_, state_, oldPath_, root_, oldRoot_;
    bool hadRoot_ = false;
    std::vector<std::string> setVariables_;
};
