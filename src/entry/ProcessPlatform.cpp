/*
 * Holds the one process platform record and fills its three command-interface paths from
 * QV_IPC_PATH, or from the default base when that is unset or empty.
 */
#include "entry/ProcessPlatform.h"

#include <cstdlib>
#include <cstring>

ProcessPlatform platform;

namespace {
void setPaths(const std::string& base) {
    // The record was zeroed first, so copying at most size - 1 bytes always leaves a terminating
    // zero.
    std::strncpy(platform.requestPipePath, base.c_str(), sizeof platform.requestPipePath - 1);
    std::strncpy(platform.responsePipePath, (base + "_response").c_str(), sizeof platform.responsePipePath - 1);
    std::strncpy(platform.socketDirPath, (base + "_ipc").c_str(), sizeof platform.socketDirPath - 1);
}
}  // namespace

bool initProcessPlatform(std::string* refusal) {
    std::memset(&platform, 0, sizeof platform);
    const char* override = std::getenv("QV_IPC_PATH");
    const std::string base = override && *override ? override : "/tmp/qvclient";
    // With 64-byte fields the limit is 54: a 54-character base gives a 63-character response path,
    // which still fits with its terminator.
    if (base.size() > maxIpcPathLength) {
        if (refusal)
            *refusal = "ERROR: QV_IPC_PATH is too long (" + std::to_string(base.size()) + " characters, at most " +
                       std::to_string(maxIpcPathLength) + "): " + base;
        return false;
    }
    setPaths(base);
    return true;
}
