#include "support/TrayProcess.h"

namespace testsupport {

bool TrayProcess::start(const std::string& display) {
    return startProgram({programPath("tools/qv-test-tray"), "--display", display}) && !waitOutput("READY").empty();
}

}  // namespace testsupport
