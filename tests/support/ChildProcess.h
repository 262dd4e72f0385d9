// ChildProcess: runs a program (usually build/Quorvane or a test peer) as a child process for tests.
// Standard output and error go to files in a private temporary directory so they can be read at any time.
// The destructor kills (SIGKILL) and reaps a child that is still running.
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

    // Starts `program` with `args`; `env` entries are added to (or replace in) the current environment,
    // an entry with an empty value removes the variable. DBUS_SYSTEM_BUS_ADDRESS names no bus unless `env`
    // gives one, so no child reaches the machine's system bus. Returns false when the program cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
    // Waits for the child to end; returns its exit status, 128+signal when killed, -1 on time-out.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool running();
    void signal(int sig);
    pid_t pid() const { return pid_; }
    std::string stdoutText() const;
    std::string stderrText() const;

    // Runs a program to its end and returns its status (-1 on time-out); output readable afterwards.
    int run(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool dieWithParent_ = false;
    TempDir outputDir_;
};

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Polls `predicate` every 20 ms until it holds or the timeout passes.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace testsupport
