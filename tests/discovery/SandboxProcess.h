// SandboxProcess: a program started by the avahi sandbox, with its standard output and error sent to a file (or
// discarded). The object owns the child: its destructor sends SIGTERM, waits up to 5 s, then SIGKILLs.
// Every wait has a time limit. Use from one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>



class SandboxProcess {
public:
    SandboxProcess() = default;
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // Starts argv[0] (searched on PATH) with `extraEnv` added to this process's environment. Output goes
    // to `outputFile` (appended; empty: /dev/null). Returns false when the program could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& outputFile = std::string(),
               const std::map<std::string, std::string>& extraEnv = {});

    // Waits for the child to end; true (and the status in exitStatus()) when it ended in time.
    bool waitExit(std::chrono::milliseconds timeout);
    // Sends `signal` and waits up to `timeout`; SIGKILL after that. True when it ended before the kill.
    bool stop(int signal, std::chrono::milliseconds timeout);

    bool running();
    pid_t pid() const { return pid_; }
    // The exit code, or 128 + signal number when a signal ended it; -1 while unknown.
    int exitStatus() const { return status_; }

    // Runs a program to its end (output to `outputFile`, empty: /dev/null); returns its exit status, or
    // -1 when it could not start or did not end within `timeout` (it is then killed).
    static int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                   const std::string& outputFile = std::string());

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    int status_ = -1;
};


