/*
 * Starts fake-logind on the given bus with any extra arguments, and succeeds only once it prints a
 * line starting with "READY".
 */
#include "support/FakeLogindProcess.h"

namespace testsupport {

bool FakeLogindProcess::start(const std::string& busAddress, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {programPath("tools/fake-logind"), "--bus", busAddress};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    return startProgram(argv) && !waitOutput("READY").empty();
}

}  // namespace testsupport
