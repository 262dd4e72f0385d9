/*
 * Makes a fresh directory under /tmp for one test and derives the request pipe, response pipe and
 * socket paths inside it. apply() writes these paths into the process platform record, and the
 * destructor deletes the whole tree.
 */
#include "ipc/IpcTestPaths.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "entry/ProcessPlatform.h"

IpcTestPaths::IpcTestPaths() {
    char pattern[] = "/tmp/qvipc-XXXXXX";
    // mkdtemp replaces the X's in place and creates the directory for the owner only, so each
    // object gets its own paths.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    base = dir + "/qv";
    request = base;
    response = base + "_response";
    socketDir = base + "_ipc";
    socket = socketDir + "/socket";
    apply();
}

IpcTestPaths::~IpcTestPaths() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(dir, ignored);
}

void IpcTestPaths::apply() const {
    // The record is zeroed first and each copy stops at size-1 bytes, so every path stays
    // NUL-terminated; a longer path is cut short.
    std::memset(&platform, 0, sizeof platform);
    std::strncpy(platform.requestPipePath, request.c_str(), sizeof platform.requestPipePath - 1);
    std::strncpy(platform.responsePipePath, response.c_str(), sizeof platform.responsePipePath - 1);
    std::strncpy(platform.socketDirPath, socketDir.c_str(), sizeof platform.socketDirPath - 1);
}
