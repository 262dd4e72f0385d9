// HostProgram: runs the test host (build/tools/qv-test-host) with the built libQuorvaneClient and a list of
// steps, and reads what it printed: log records ("DEBUG|..."), call results ("RESULT qvcExec true
// output=..."), its own calls ("HOST ...") and markers. Texts come back unescaped.
// Ownership: owns the host process (killed at destruction when still running) and a private directory.
// Threading: use from the test's thread.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

class HostProgram {
public:
    // The host's environment: a private QV_IPC_PATH and HOME in `dir`, no display unless `display` is given.
    static std::map<std::string, std::string> environment(const testsupport::TempDir& dir,
                                                         const std::string& display = "");

    // Runs the steps to the end; returns the host's exit status.
    int run(const std::vector<std::string>& steps, const std::map<std::string, std::string>& env);
    // Starts the steps and returns at once (for steps that "await" the test).
    bool start(const std::vector<std::string>& steps, const std::map<std::string, std::string>& env);
    // Waits for the host to end; its exit status.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Every printed line so far, unescaped.
    std::vector<std::string> lines() const;
    // Waits until a line starting with `prefix` was printed after `skip` such lines; true when it was.
    bool waitLine(const std::string& prefix, int skip = 0, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The text after "RESULT <function> " of the n-th such line (from 0); "<none>" when missing.
    std::string result(const std::string& function, int n = 0) const;
    // Lines starting with `prefix`.
    std::vector<std::string> linesWith(const std::string& prefix) const;
    // The records of one level ("DEBUG"), without the level prefix.
    std::vector<std::string> records(const std::string& level) const;
    bool anyLineContains(const std::string& text) const;
    // Everything printed, and the host's standard error, for failure messages.
    std::string transcript() const;
    pid_t pid() const { return process_.pid(); }

private:
    testsupport::ChildProcess process_;
};

// The ids of the processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent);
// The arguments of a running process (without the program), from /proc.
std::vector<std::string> argumentsOf(pid_t pid);
// True while the process exists and has not ended (a collected or dead process is not running).
bool processRunning(pid_t pid);
