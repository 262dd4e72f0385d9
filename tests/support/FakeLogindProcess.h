// FakeLogindProcess: runs build/tools/fake-logind on a private bus for one test (see the tool for its
// commands and output lines). A PeerProcess that is asked to "quit" when destroyed.
#pragma once

#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace testsupport {

class FakeLogindProcess : public PeerProcess {
public:
    FakeLogindProcess() { quitWith("quit"); }
    // Starts the stand-in on `busAddress` (plus `extraArgs`) and waits until it owns its name.
    bool start(const std::string& busAddress, const std::vector<std::string>& extraArgs = {});
};

}  // namespace testsupport
