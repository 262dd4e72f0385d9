// ServiceProgram: the program started as a background service ("Quorvane -n -e -c <config> -l <log>") for a
// test, with its command-interface paths, home, configuration and log in a directory the test owns, and
// driven the way scripts drive it: "Quorvane -t <command>".
//
// Paths: <dir>/<name>.ini and <dir>/<name>.log; the command interface at <dir>/qvc (QV_IPC_PATH), so two
// services of one directory meet on the same endpoints. The environment has no display and HOME=<dir>;
// add to or replace entries in environment() before start().
// Ownership: owns the service process; its destructor kills one still running (stop() ends it cleanly).
// Threading: use from the test's thread; send() may also be called from other threads.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

class ServiceProgram {
public:
    struct Sent {
        int status = -1;  // exit status of "Quorvane -t"
        std::string err;  // the answer: "-t" prints it on standard error
        std::string out;  // standard output
        // The answer without its final line ends.
        std::string line() const;
    };

    explicit ServiceProgram(const TempDir& dir, const std::string& name = "q");
    ServiceProgram(const ServiceProgram&) = delete;
    ServiceProgram& operator=(const ServiceProgram&) = delete;

    const TempDir& dir() const { return dir_; }
    const std::string& config() const { return config_; }
    const std::string& log() const { return log_; }
    // The command interface's base path (QV_IPC_PATH).
    std::string base() const { return dir_.file("qvc"); }
    std::map<std::string, std::string>& environment() { return env_; }
    const std::map<std::string, std::string>& environment() const { return env_; }
    void writeConfig(const std::string& text) const { writeFile(config_, text); }

    // Starts the service with `extraArgs` after its own; with a `wrapper` (a program and its arguments,
    // e.g. setpriv or a network namespace's "ip netns exec"), the service runs under it. False when the
    // process cannot be started.
    bool start(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& wrapper = {});
    // Waits until the log shows the command interface up ("IPC available at").
    bool waitUntilServing(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // start() and waitUntilServing().
    bool startServing(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& wrapper = {});
    // Runs "Quorvane -t <command>" (plus `extra` arguments) to its end, killed after `timeout`.
    Sent send(const std::string& command, const std::vector<std::string>& extra = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Sends "EXIT" to a running service and waits for its end; its exit status (-1 on time-out).
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::string logText() const { return readFile(log_); }
    bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The log and the service's standard error, for a failed assertion's message.
    std::string diagnostics();

    ChildProcess& process() { return process_; }
    const ChildProcess& process() const { return process_; }

private:
    const TempDir& dir_;
    const std::string config_, log_;
    std::map<std::string, std::string> env_;
    ChildProcess process_;
};

}  // namespace testsupport
