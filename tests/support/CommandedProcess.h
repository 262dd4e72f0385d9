// CommandedProcess: a test peer run as a child process that takes commands on its standard input (one a
// line) and prints one line per event on its standard output (qvhcd-sim, fake-logind). Output lines are
// collected by a reader thread and taken by prefix with a deadline.
// Ownership: owns the child and the reader thread; the destructor sends "quit", waits up to 3 s and then
// kills the child. Threading: use from the test's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class CommandedProcess {
public:
    CommandedProcess() = default;
    ~CommandedProcess();
    CommandedProcess(const CommandedProcess&) = delete;
    CommandedProcess& operator=(const CommandedProcess&) = delete;

    // Starts `argv` (argv[0] is the program's path); false when it cannot be started.
    bool start(const std::vector<std::string>& argv);
    void command(const std::string& line);
    // Waits for an output line that starts with `prefix`, removes it from the collected lines and returns
    // it; "" at the deadline.
    std::string waitOutput(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the process at once (SIGKILL).
    void kill();

private:
    void readOutput();

    pid_t pid_ = -1;
    int stdinFd_ = -1, stdoutFd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable outputChanged_;
    std::vector<std::string> output_;
};

}  // namespace testsupport
