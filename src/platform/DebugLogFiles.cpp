/*
 * Builds the pair of log paths, each taken from its environment variable when that is set and not
 * empty, else from its fixed default.
 */
#include "platform/DebugLogFiles.h"

#include <cstdlib>

namespace {
std::string fromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}
}  // namespace

DebugLogFiles DebugLogFiles::standard() {
    return DebugLogFiles{fromEnvironment("QV_SYSTEM_LOG", "/var/log/system.log"),
                         fromEnvironment("QV_DRIVER_CAPTURE", "/tmp/quorvane_driver.log")};
}
