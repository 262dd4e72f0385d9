// ToolRunner: runs a system command-line tool found on PATH, directly (no shell), with a bounded wait.
// Every argument is passed as one argv entry exactly as given, so no text is ever interpreted by a shell.
//
// Threading: run() may be called from any thread; it blocks the caller until the tool ends, the time
// limit passes or the caller's cancel flag is set (the tool is then killed: with a cancel flag, the tool
// runs in a process group of its own and the whole group is killed, so nothing it started keeps the wait). Standard input is /dev/null; standard output is captured when
// asked (at most maxOutputBytes are kept), else discarded; standard error is discarded.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

struct ToolResult {
    bool started = false;  // false: the tool could not be started (not found, not executable, no memory)
    int startError = 0;    // errno of the failed start
    bool timedOut = false;  // the tool was killed at the time limit
    bool cancelled = false;  // the tool was killed because the caller's cancel flag was set
    int exitStatus = -1;   // the tool's exit status; -1 when it did not exit normally
    std::string output;    // captured standard output (empty unless captured)

    // Started, exited normally with status 0, within the time limit.
    bool succeeded() const { return started && !timedOut && !cancelled && exitStatus == 0; }
};

class ToolRunner {
public:
    static constexpr size_t maxOutputBytes = 1024 * 1024;

    // How soon a set cancel flag is noticed at most.
    static constexpr std::chrono::milliseconds cancelCheck{100};

    // Runs argv[0] (looked up on PATH unless it contains a '/') with `argv` as its arguments. `cancel`
    // (optional, read from this thread): once set, the tool's process group is killed and run() returns.
    static ToolResult run(const std::vector<std::string>& argv, bool captureOutput = false,
                          std::chrono::milliseconds timeout = std::chrono::minutes(10),
                          const std::atomic<bool>* cancel = nullptr);
};
