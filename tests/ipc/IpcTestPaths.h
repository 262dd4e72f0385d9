// IpcTestPaths: a private temporary directory for one test's command-interface endpoints; points the
// process platform record at it (request pipe "<dir>/qv", "<dir>/qv_response", "<dir>/qv_ipc") and
// removes the directory with everything in it when destroyed.
#pragma once

#include <string>

class IpcTestPaths {
public:
    IpcTestPaths();
    ~IpcTestPaths();
    IpcTestPaths(const IpcTestPaths&) = delete;
    IpcTestPaths& operator=(const IpcTestPaths&) = delete;

    // Writes the paths into the platform record (done by the constructor; again after another test).
    void apply() const;

    std::string dir;
    std::string base;  // the value for QV_IPC_PATH
    std::string request;
    std::string response;
    std::string socketDir;
    std::string socket;
};
