#include "platform/InstalledDriver.h"

#include <sys/stat.h>

#include <cstdlib>

ToolResult InstalledDriver::listKernelExtension(const std::string& bundleId) {
    return ToolRunner::run({"kextstat", "-l", "-b", bundleId}, true, std::chrono::seconds(60));
}

std::string InstalledDriver::standInSocketPath(const std::string& className) {
    const char* path = std::getenv("QV_DRIVER_SOCKET");
    return path && *path ? std::string(path) : "/tmp/" + className + ".sock";
}

bool InstalledDriver::standInPresent(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link to a socket does not count; a missing path or any
    // other kind of node gives false.
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}
