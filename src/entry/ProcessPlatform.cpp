#include "entry/ProcessPlatform.h"

#include <cstdlib>
#include <cstring>
#include <string>

ProcessPlatform platform;

namespace {
bool fits(const std::string& text) { return text.size() < sizeof(ProcessPlatform::requestPipePath); }

void setPaths(const std::string& base) {
    std::strncpy(platform.requestPipePath, base.c_str(), sizeof platform.requestPipePath - 1);
    std::strncpy(platform.responsePipePath, (base + "_response").c_str(), sizeof platform.responsePipePath - 1);
    std::strncpy(platform.socketDirPath, (base + "_ipc").c_str(), sizeof platform.socketDirPath - 1);
}
}  // namespace

void initProcessPlatform() {
    std::memset(&platform, 0, sizeof platform);
    std::string base = "/tmp/qvclient";
    if (const char* override = std::getenv("QV_IPC_PATH")) {
        std::string candidate = override;
        if (!candidate.empty() && fits(candidate + "_response")) base = candidate;
    }
    setPaths(base);
}
