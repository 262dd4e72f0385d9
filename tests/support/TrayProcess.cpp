/*
 * Starts the tray tool on one display, optionally saving icons, and counts it started once it
 * prints READY.
 */
#include "support/TrayProcess.h"

namespace testsupport {

bool TrayProcess::start(const std::string& display, bool saveIcons) {
    std::vector<std::string> args = {programPath("tools/qv-test-tray"), "--display", display};
    if (saveIcons) args.push_back("--save-icons");
    return startProgram(args) && !waitOutput("READY").empty();
}

}  // namespace testsupport
