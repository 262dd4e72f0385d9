// The host's side of libQuorvaneClient: what the program that loads the library must define and export.
// The library declares these and leaves them undefined; the dynamic loader takes them from the host
// process by name (the host is linked so that its symbols are visible to loaded libraries).
//
// Ownership: an OrvikExternalCmd owns what it starts or opens; its destructor ends and releases it.
// The class holds one implementation pointer, so its size is fixed whatever the host keeps inside.
// Threading: the library calls all of these from the host's calling thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orvik {

class OrvikExternalCmd {
public:
    OrvikExternalCmd();
    ~OrvikExternalCmd();
    OrvikExternalCmd(const OrvikExternalCmd&) = delete;
    OrvikExternalCmd& operator=(const OrvikExternalCmd&) = delete;

    // Starts `path` with `arguments` (no shell) and returns a readable stream carrying what the program
    // writes on its standard output, and on its standard error too when `withStandardError` is set, until it
    // ends. Null when the program cannot be started. `pid` (may be null) receives the child's process id.
    // The stream stays owned by this object: the destructor closes it and reaps the program.
    // `name` names the caller in the host's records.
    FILE* openPipe(const std::string& name, const std::string& path, const std::vector<std::string>& arguments,
                   int* pid, bool withStandardError);
    // Starts `path` with `arguments` (no shell), returns without waiting when `wait` is false and keeps the
    // program under this object. True when the program started (and, with `wait`, ended with status 0).
    // `quiet` sends the program's output to /dev/null.
    bool runCommand(const std::string& name, const std::string& path, const std::vector<std::string>& arguments,
                    bool wait, bool quiet);
    // True while a program that runCommand started is kept by this object.
    bool hasBeenStarted();
    // Ends the program that runCommand started (SIGTERM, then reaped) and forgets it.
    void exitCmd();
    // One text of the arguments, for log records.
    static std::string cmdArgsToString(const std::vector<std::string>& arguments);

private:
    struct Impl;
    Impl* impl_;
};

// Ends the running program `path` that the host started and that no command object keeps track of.
void terminateProcess(const std::string& path);
// Sleeps `milliseconds`.
void sleepMS(int milliseconds);

}  // namespace orvik
