// SimProcess: runs the stand-in driver (build/tools/qvhcd-sim) for one test, with its own socket and
// record file in a TempDir. Commands go to its standard input; its output lines and record file lines
// are polled with deadlines. The process is asked to quit and, failing that, killed at destruction.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

class SimProcess {
public:
    // Starts the simulator with `extraArgs` and waits for its READY line.
    explicit SimProcess(const std::vector<std::string>& extraArgs = {});
    ~SimProcess();

    const std::string& socketPath() const { return socketPath_; }
    const std::string& recordPath() const { return recordPath_; }
    bool ready() const { return ready_; }

    void command(const std::string& line);
    // Waits for an output line that starts with `prefix`; returns it, or "" at the deadline.
    std::string waitOutput(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The record file's lines now.
    std::vector<std::string> records() const;
    // Lines of the record file that contain `text`.
    int countRecords(const std::string& text) const;
    // Waits until at least `n` record lines contain `text`.
    bool waitRecords(const std::string& text, int n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Ends the process at once (the driver disappears).
    void kill();

private:
    void readOutput();

    testsupport::TempDir dir_;
    std::string socketPath_, recordPath_;
    pid_t pid_ = -1;
    int stdinFd_ = -1, stdoutFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable outputChanged_;
    std::vector<std::string> output_;
    bool ready_ = false;
};
