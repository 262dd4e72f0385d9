/*
 * Picks a system tool's argv[0]: for root, its fixed path under the installer's root prefix; for
 * anyone else, the bare name, left to a PATH lookup.
 */
#include "platform/SystemTools.h"

#include <unistd.h>

#include "platform/OSXService.h"

namespace {
struct FixedTool {
    const char* name;
    const char* path;
};
const FixedTool kFixedTools[] = {{"cp", "/bin/cp"}, {"launchctl", "/bin/launchctl"}, {"osascript", "/usr/bin/osascript"}};
}  // namespace

std::string SystemTools::path(const std::string& tool) {
    if (::geteuid() != 0) return tool;
    for (const FixedTool& fixed : kFixedTools)
        if (tool == fixed.name) return OSXService::underRoot(fixed.path);
    // A name outside the table is returned unchanged, even for root.
    return tool;
}
