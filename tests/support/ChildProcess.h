// ChildProcess: runs a program (build/Quorvane, a test peer or a system tool) as a child process for tests:
// the one place that starts, signals and reaps children. Standard output and error go to files in a private
// temporary directory so they can be read at any time; or, for test peers that take commands and print
// events (PeerProcess), standard input and output are pipes to this process.
// The destructor kills (SIGKILL) and reaps a child that is still running, with its process group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Path of a program built by this build tree, e.g. programPath("Quorvane"), programPath("tools/qv-test-server").
std::string programPath(const std::string& relative);

// A fresh private directory under /tmp, removed with its content by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // A child started after this call is killed when the test process ends, even when no destructor runs
    // (for services a test keeps for its whole run). Call from the thread that lives as long as the test.
    void dieWithTestProcess() { dieWithParent_ = true; }

    // A child started after this call reads its standard input from a pipe that inputPipe() writes to and
    // writes its standard output into a pipe that outputPipe() reads; its standard error is this process's.
    void pipeStandardStreams() { pipes_ = true; }

    // Starts `program` (searched on PATH when the name has no "/") with `args`; `env` entries are added to (or
    // replace in) the current environment, an entry with an empty value removes the variable.
    // DBUS_SYSTEM_BUS_ADDRESS names no bus unless `env` gives one, so no child reaches the machine's system
    // bus. The child leads a process group of its own. Returns false when the program cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
    // Waits for the child to end; returns its exit status, 128+signal when killed, -1 on time-out.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool running();
    void signal(int sig);
    // Ends the child and its process group at once (SIGKILL) and reaps it (at most 5 s).
    void kill();
    // With pipeStandardStreams: our ends of the child's standard input and output (-1 when there are none).
    // They stay open, and owned here, until closeInput(), the next start() or the destructor.
    int inputPipe() const { return inputFd_; }
    int outputPipe() const { return outputFd_; }
    // Closes our end of the child's standard input: the child reads the end of its input.
    void closeInput();
    pid_t pid() const { return pid_; }
    std::string stdoutText() const;
    std::string stderrText() const;

    // Runs a program to its end and returns its status (-1 on time-out); output readable afterwards.
    int run(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void closePipes();

    pid_t pid_ = -1;
    int status_ = -1;
    bool dieWithParent_ = false;
    bool pipes_ = false;
    int inputFd_ = -1, outputFd_ = -1;
    TempDir outputDir_;
};

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Polls `predicate` every 20 ms until it holds or the timeout passes.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace testsupport
