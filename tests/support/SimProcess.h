// SimProcess: runs the stand-in driver (build/tools/qvhcd-sim) for one test, with its own socket and
// record file in a TempDir. Commands go to its standard input; its output lines and record file lines
// are polled with deadlines. The process is asked to quit and, failing that, killed at destruction;
// restart() replaces it by a new one on the same socket, the way a driver goes away and comes back.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PeerProcess.h"

class SimProcess {
public:
    // Starts the simulator with `extraArgs` and waits for its READY line.
    explicit SimProcess(const std::vector<std::string>& extraArgs = {});

    const std::string& socketPath() const { return socketPath_; }
    const std::string& recordPath() const { return recordPath_; }
    bool ready() const { return ready_; }

    void command(const std::string& line) { process_->command(line); }
    // Waits for an output line that starts with `prefix`; returns it, or "" at the deadline.
    std::string waitOutput(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return process_->waitOutput(prefix, timeout);
    }
    // The record file's lines now.
    std::vector<std::string> records() const;
    // Lines of the record file that contain `text`.
    int countRecords(const std::string& text) const;
    // Waits until at least `n` record lines contain `text`.
    bool waitRecords(const std::string& text, int n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Ends the process at once (the driver disappears).
    void kill() { process_->stop(); }
    // Ends the process at once and starts a new one with the same arguments, socket and record file (the
    // record file starts afresh); waits for its READY line.
    bool restart();

private:
    testsupport::TempDir dir_;
    std::string socketPath_, recordPath_;
    std::vector<std::string> argv_;
    std::unique_ptr<testsupport::PeerProcess> process_;
    bool ready_ = false;
};
