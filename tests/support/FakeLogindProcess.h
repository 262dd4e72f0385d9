// FakeLogindProcess: runs build/tools/fake-logind on a private bus for one test (see the tool for its
// commands and output lines).
#pragma once

#include <string>

#include "support/CommandedProcess.h"

namespace testsupport {

class FakeLogindProcess : public CommandedProcess {
public:
    // Starts the stand-in on `busAddress` (plus `extraArgs`) and waits until it owns its name.
    bool start(const std::string& busAddress, const std::vector<std::string>& extraArgs = {});
};

}  // namespace testsupport
