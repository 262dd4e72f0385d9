// TrayProcess: runs build/tools/qv-test-tray on a private display for one test: a system tray area that
// docks the icons that ask for it (see the tool for its output lines). A PeerProcess that is asked to "quit"
// when destroyed.
#pragma once

#include <string>

#include "support/PeerProcess.h"

namespace testsupport {

class TrayProcess : public PeerProcess {
public:
    TrayProcess() { quitWith("quit"); }
    // Starts the tray on `display` (":99") and waits until it holds the tray selection. `saveIcons`: the
    // icons' windows outlive the tray (see the tool's --save-icons).
    bool start(const std::string& display, bool saveIcons = false);
};

}  // namespace testsupport
