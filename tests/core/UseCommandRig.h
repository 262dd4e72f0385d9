// UseCommandRig: one service-mode program ("-n") with a test USB server in its manual server list and the
// stand-in kernel driver (a testsupport::UsbServiceRun without the fake tools), driven with one-shot
// commands ("Quorvane -t") the way scripts drive it.
//
// The server (serial "SN1", name "Hub1") prints every request it receives (--print-requests) and sends a
// device's record again after each bind answer and unbind (--push-records), so "USE" and "STOP USING"
// see the outcome they wait for. Every path (pipes, driver socket, configuration, log, hook trace) lives in
// the rig's own temporary directory, so rigs run side by side.
//
// Ownership: the rig owns the run and so its three child processes; its destructor kills those still running.
// Threading: use from the test's thread; command() may also be called from other threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ServiceProgram.h"
#include "support/TestServerProcess.h"
#include "support/UsbServiceRun.h"

class UseCommandRig {
public:
    struct Answer {
        int status = -1;   // exit status of "Quorvane -t"
        std::string text;  // the answer it printed, without the final line end
    };

    // Starts the server with `serverArgs` (device options), the stand-in driver and the program, whose
    // configuration is the manual server entry followed by `configExtra`; then waits until the program
    // knows every device address in `devices`. False (with the reason in failure()) when any step fails.
    bool start(const std::vector<std::string>& serverArgs, const std::string& configExtra,
               const std::vector<uint32_t>& devices);
    // Starts the program again on the same configuration (after stopProgram) and waits for `devices`.
    bool restartProgram(const std::vector<uint32_t>& devices);
    // Kills the stand-in driver and starts a new one on the same socket (its record file starts afresh).
    bool restartDriver();
    // Ends the program with SIGTERM (the exit path); its exit status.
    int stopProgram();

    Answer command(const std::string& text);
    // Polls "DEVICE INFO" over the pipes (no sender process) until the program knows the device.
    bool waitForDevice(uint32_t address, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // A device as commands name it: the host name the server reports ("testhub.local"), "." and the address.
    static std::string device(uint32_t address) { return testsupport::UsbServiceRun::device(address); }

    // A shell command that appends `word` and a line end to the trace file.
    std::string hook(const std::string& word) const;
    std::string trace() const;
    std::string tracePath() const { return traceDir_.file("trace"); }
    bool waitForTrace(const std::string& expected, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string logText() const;
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string configText() const;
    void writeConfig(const std::string& text) const;
    int countServerLines(const std::string& text) { return server().countLines(text); }
    // The stand-in driver's record lines that begin with `prefix` ("ATTACH", "DETACH", ...).
    std::vector<std::string> driverRecords(const std::string& prefix) const;
    const std::string& failure() const { return failure_; }
    // The program's environment (hooks inherit it, so "Quorvane -t" in a hook reaches this program).
    const std::map<std::string, std::string>& environment() const { return run_->service().environment(); }

    static std::string md5Hex(const std::string& text);
    static std::string programPath();

    // The test server; once start() has made the run.
    TestServerProcess& server() { return run_->server(); }
    // The stand-in driver's extra options and its script (commands after start-up, none when empty); set
    // before start().
    std::vector<std::string> driverOptions;
    std::string driverScript;
    // Variables added to the program's environment; set before start().
    std::map<std::string, std::string> programEnvironment;
    // The program's resident memory in KiB (VmRSS); -1 when it cannot be read.
    long programResidentKb() const;

private:
    bool fail(const std::string& reason);
    testsupport::ServiceProgram& program() const { return run_->service(); }

    testsupport::TempDir traceDir_;  // also the driver's script
    std::unique_ptr<testsupport::UsbServiceRun> run_;
    std::string failure_;
};
